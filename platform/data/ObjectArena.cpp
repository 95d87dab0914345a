#include "platform/data/ObjectArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace data {

struct ObjectArena::Chunk {
    std::atomic<std::size_t> holders;
};

namespace {

constexpr std::size_t kPrefix = 8; // the chunk's address (null: the heap's block)
// The first blocks of an arena come from the heap: a fetch of a few rows
// leaves no mostly empty chunk behind for as long as one of them lives.
constexpr std::size_t kHeapBlocksFirst = 32;
// Chunks double from the smallest to the largest: an arena that makes a
// few hundred objects wastes at most about what it used.
constexpr std::size_t kSmallestChunk = 16 * 1024;
constexpr std::size_t kLargestChunk = 64 * 1024;
// A larger block (an entity of very many properties) comes from the heap.
constexpr std::size_t kLargestBlock = kLargestChunk / 16;
// The holds an arena counts on a chunk when it starts carving from it: far
// more than the chunk has room for, so they never run out. What is left
// goes back when the arena moves on.
constexpr std::size_t kHoldsAhead = std::size_t{1} << 40;
// Where a chunk's first block starts: after its header, 16-aligned.
constexpr std::size_t kChunkHeader = (sizeof(ObjectArena::Chunk) + 15) & ~std::size_t{15};

std::atomic<std::size_t> chunksTaken{0};

void letGo(ObjectArena::Chunk* chunk, std::size_t holds) noexcept {
    if (chunk->holders.fetch_sub(holds, std::memory_order_acq_rel) != holds)
        return;
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk));
    chunksTaken.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

ObjectArena::~ObjectArena() {
    retire();
}

void ObjectArena::retire() noexcept {
    if (chunk_)
        letGo(chunk_, unusedHolds_);
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    unusedHolds_ = 0;
}

void* ObjectArena::allocateOnHeap(std::size_t bytes) {
    char* block = static_cast<char*>(::operator new(kPrefix + bytes));
    std::memset(block, 0, kPrefix);
    return block + kPrefix;
}

inline void* ObjectArena::carve(std::size_t need) {
    char* block = next_;
    std::memcpy(block, &chunk_, sizeof chunk_);
    next_ += need;
    --unusedHolds_;
    return block + kPrefix;
}

void* ObjectArena::allocate(std::size_t bytes) {
    const std::size_t need = kPrefix + ((bytes + 7) & ~std::size_t{7});
    ++blocks_;
    if (static_cast<std::size_t>(end_ - next_) < need) [[unlikely]]
        return allocateSlow(need);
    return carve(need);
}

void* ObjectArena::allocateSlow(std::size_t need) {
    if (blocks_ <= kHeapBlocksFirst || need > kLargestBlock)
        return allocateOnHeap(need - kPrefix);
    retire();
    chunkSize_ = chunkSize_ ? std::min(chunkSize_ * 2, kLargestChunk) : kSmallestChunk;
    char* memory = static_cast<char*>(::operator new(chunkSize_));
    chunk_ = new (memory) Chunk{kHoldsAhead};
    chunksTaken.fetch_add(1, std::memory_order_relaxed);
    unusedHolds_ = kHoldsAhead;
    next_ = memory + kChunkHeader;
    end_ = memory + chunkSize_;
    return carve(need);
}

void ObjectArena::release(void* block) noexcept {
    char* start = static_cast<char*>(block) - kPrefix;
    Chunk* chunk;
    std::memcpy(&chunk, start, sizeof chunk);
    if (!chunk) {
        ::operator delete(static_cast<void*>(start));
        return;
    }
    letGo(chunk, 1);
}

std::size_t ObjectArena::chunksHeld() {
    return chunksTaken.load(std::memory_order_relaxed);
}

} // namespace data
