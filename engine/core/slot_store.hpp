#pragma once
// Records addressed by generational handles {index, generation}: a removed record's slot is
// reused, and its generation moves on, so an old handle finds nothing instead of the newcomer.
// A record type derives from SlotHeader; the store owns `live` and `generation`.
#include <cstdint>
#include <vector>

#include "engine/core/assert.hpp"

namespace engine {

struct SlotHeader {
    std::uint32_t generation = 1;  // never 0: generation 0 is the empty handle
    bool live = false;
};

template <class Rec>
class SlotStore {
  public:
    /// A live slot for a new record; the caller sets its fields (a reused slot keeps what the
    /// previous record left, the way `release` left it).
    std::uint32_t acquire() {
        std::uint32_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = std::uint32_t(recs_.size());
            recs_.emplace_back();
        }
        BUSLINE_ASSERT(!recs_[slot].live, "a free slot is live");
        recs_[slot].live = true;
        return slot;
    }
    /// Ends the record at `slot`; handles to it turn invalid.
    void release(std::uint32_t slot) {
        BUSLINE_ASSERT(slot < recs_.size() && recs_[slot].live, "release of a slot that is not live");
        recs_[slot].live = false;
        if (++recs_[slot].generation == 0) recs_[slot].generation = 1;
        free_.push_back(slot);
    }
    /// The live record a handle names, or null (empty, stale or out of range).
    Rec* find(std::uint32_t index, std::uint32_t generation) {
        if (generation == 0 || index >= recs_.size()) return nullptr;
        Rec& r = recs_[index];
        return r.live && r.generation == generation ? &r : nullptr;
    }
    const Rec* find(std::uint32_t index, std::uint32_t generation) const {
        return const_cast<SlotStore*>(this)->find(index, generation);
    }
    template <class Handle>
    Rec* find(Handle h) {
        return find(h.index, h.generation);
    }
    template <class Handle>
    const Rec* find(Handle h) const {
        return find(h.index, h.generation);
    }
    /// The handle of the record now at `slot`.
    template <class Handle>
    Handle handle(std::uint32_t slot) const {
        return {slot, recs_[slot].generation};
    }

    // Every slot, live or not, by index.
    Rec& operator[](std::size_t i) { return recs_[i]; }
    const Rec& operator[](std::size_t i) const { return recs_[i]; }
    std::size_t size() const { return recs_.size(); }
    auto begin() { return recs_.begin(); }
    auto end() { return recs_.end(); }
    auto begin() const { return recs_.begin(); }
    auto end() const { return recs_.end(); }

  private:
    std::vector<Rec> recs_;
    std::vector<std::uint32_t> free_;
};

}  // namespace engine
