#pragma once

#include <atomic>
#include <cstddef>

namespace data {

// The memory of the objects one fetch makes (each object's block: its
// shared count, the object and its property slots), carved from chunks in
// the order the rows come instead of one heap allocation each. A large
// fetch makes tens of thousands of objects at once: taking each from the
// end of a chunk costs a few instructions, and the objects of consecutive
// rows lie side by side.
//
// Every block counts as a holder of its chunk, and so does the arena while
// it still carves from it: a chunk goes back to the heap when the last of
// its blocks is released and the arena has moved on (to the next chunk, or
// gone). So an object outlives its fetch and its context as a heap object
// would, and may be released on any thread (the counts are atomic). What it
// costs: a chunk stays whole while any one of its objects lives, so the
// first blocks of an arena come from the heap (a fetch of a few rows takes
// no chunk) and the chunks start small.
//
// Each block is preceded by its chunk's address (none for a block from
// the heap): release() serves both kinds. One arena belongs to one thread.
class ObjectArena {
public:
    ObjectArena() = default;
    ~ObjectArena();
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    // Room for a block of `bytes`, 8-aligned.
    void* allocate(std::size_t bytes);
    // The same from the heap, for objects made outside any arena.
    static void* allocateOnHeap(std::size_t bytes);
    // Hands back a block of either kind; any thread.
    static void release(void* block) noexcept;

    // The chunks the arenas took from the heap and have not given back
    // yet (for tests: a chunk goes with the last of its blocks).
    static std::size_t chunksHeld();

    struct Chunk;

private:
    void* allocateSlow(std::size_t need);
    // The next `need` bytes of the current chunk (there is room), as a block.
    void* carve(std::size_t need);
    // Gives back the holds counted ahead on the current chunk.
    void retire() noexcept;

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t unusedHolds_ = 0; // counted on chunk_ ahead, for its next blocks
    std::size_t blocks_ = 0;      // made so far
    std::size_t chunkSize_ = 0;   // of the current chunk
};

} // namespace data
