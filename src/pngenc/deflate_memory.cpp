#include "pngenc/deflate_memory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace jx::pngenc {

namespace {

// Enough for the streams of every core at the largest memory level several times over; a
// block beyond it goes back to the system.
constexpr size_t kKeepAtMost = size_t(32) << 20;
// Each block begins with its size; the header keeps the block's malloc alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

struct Store {
    // Room reserved up front: a block is kept without allocating, inside zlib's calls.
    Store() { free.reserve(256); }
    std::mutex mutex;
    std::vector<std::pair<size_t, void*>> free;  // size, block (header included)
    size_t bytes = 0;
};

// Never destroyed: a stream may end on a thread that outlives the static destructors.
Store& Kept() {
    static Store* store = new Store;
    return *store;
}

voidpf Allocate(voidpf, uInt items, uInt size) {
    const size_t n = size_t(items) * size_t(size);
    Store& s = Kept();
    {
        std::lock_guard lock(s.mutex);
        for (size_t i = s.free.size(); i-- > 0;) {
            if (s.free[i].first != n) continue;
            void* block = s.free[i].second;
            s.free[i] = s.free.back();
            s.free.pop_back();
            s.bytes -= n;
            return static_cast<uint8_t*>(block) + kHeader;
        }
    }
    void* block = std::malloc(n + kHeader);
    if (!block) return Z_NULL;
    *static_cast<size_t*>(block) = n;
    return static_cast<uint8_t*>(block) + kHeader;
}

void Release(voidpf, voidpf p) {
    if (!p) return;
    void* block = static_cast<uint8_t*>(p) - kHeader;
    const size_t n = *static_cast<size_t*>(block);
    Store& s = Kept();
    {
        std::lock_guard lock(s.mutex);
        if (s.bytes + n <= kKeepAtMost && s.free.size() < s.free.capacity()) {
            s.free.emplace_back(n, block);
            s.bytes += n;
            return;
        }
    }
    std::free(block);
}

}  // namespace

void UseKeptMemory(z_stream& z) {
    z.zalloc = Allocate;
    z.zfree = Release;
    z.opaque = Z_NULL;
}

size_t KeptMemoryBytes() {
    Store& s = Kept();
    std::lock_guard lock(s.mutex);
    return s.bytes;
}

}  // namespace jx::pngenc
