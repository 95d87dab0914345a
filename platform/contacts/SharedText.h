#pragma once

// A text kept once and shared by its holders (a card file's path, held by
// the file and by each of its people): the count of holders, the length and
// the characters in one block, where a shared string would take two.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace contacts {

class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string_view text) {
        void* room = ::operator new(sizeof(Block) + text.size() + 1);
        block_ = new (room) Block{1, static_cast<std::uint32_t>(text.size())};
        char* chars = reinterpret_cast<char*>(block_ + 1);
        if (!text.empty())
            std::memcpy(chars, text.data(), text.size());
        chars[text.size()] = '\0';
    }
    SharedText(const SharedText& other) noexcept : block_(other.block_) {
        if (block_)
            block_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() {
        if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~Block();
            ::operator delete(block_);
        }
    }

    // Empty when none.
    std::string_view view() const {
        return block_ ? std::string_view(reinterpret_cast<const char*>(block_ + 1), block_->size)
                      : std::string_view();
    }
    // Ends with a NUL: for the calls that want one.
    const char* c_str() const { return block_ ? reinterpret_cast<const char*>(block_ + 1) : ""; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    struct Block {
        std::atomic<std::uint32_t> holders;
        std::uint32_t size;
    };
    Block* block_ = nullptr;
};

} // namespace contacts
