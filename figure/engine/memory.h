#pragma once
// Memory the engine takes in large blocks: the ring's slots and the batches' layers.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace figures::engine {

// A block of bytes that starts all 0 and takes memory only as it is written: the system zeroes
// each page when a thread first writes it, so a batch's new layers cost the threads writing them,
// in parallel, rather than the drawing's thread a pass over all of them.
class ZeroedBytes {
public:
    // Huge pages (where the system offers them) take a few page faults in place of one every
    // 4 KB, but each takes 2 MB at its first touch.
    enum class Pages : std::uint8_t { small, huge };
    // Throws std::bad_alloc when there is no room.
    explicit ZeroedBytes(std::size_t size, Pages pages = Pages::huge);
    std::uint8_t* data() const { return bytes_.get(); }
    // The bytes mapped, at least those asked for.
    std::size_t size() const { return bytes_.get_deleter().size; }

private:
    struct Release {
        std::size_t size;
        void operator()(std::uint8_t* bytes) const;
    };
    std::unique_ptr<std::uint8_t, Release> bytes_;
};

}  // namespace figures::engine
