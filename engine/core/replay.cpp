/*
 * Packs a recorded run into one compact, checksummed byte file and unpacks it again. Channel
 * samples, poses and frame times are stored as differences from the value before, so a reader has
 * to start from the same state as its writer and take the records in order. The bytes of these
 * streams travel through encodeReplay and decodeReplay as plain length-prefixed blocks.
 * decodeReplay checks the header, the checksum and the lengths but does not look inside the
 * blocks, so the stream readers do their own checking and report bad data by returning false or a
 * shorter list.
 */
#include "engine/core/replay.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine {

// Snaps an input to steps of 1/kInputScale within [-1, 1]. NaN and both infinities become 0; NaN
// needs the test up front because clamp would let it through.
float roundInput(float v) {
    if (!std::isfinite(v)) return 0;
    return std::round(std::clamp(v, -1.f, 1.f) * kInputScale) / kInputScale;
}

// Rounds to whole 1/4000 s, the unit FrameWriter can store as a small integer. 0.0166667 s is
// 66.67 units, so it becomes 67 units or 0.01675 s. A positive time never rounds down to 0, since
// one unit is the least; zero, negative and NaN times give 0.
float roundFrameTime(float seconds) {
    if (!(seconds > 0)) return 0;
    return float(std::max(1.0, std::round(double(seconds) * 4000.0)) / 4000.0);
}

// ------------------------------------------------------------------ bytes

void ByteSink::varint(std::uint64_t v) {
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 is written as
    // AC 02.
    while (v >= 0x80) {
        byte(std::uint8_t(v | 0x80));
        v >>= 7;
    }
    byte(std::uint8_t(v));
}

// Shifting the bits out lowest byte first makes the stored order independent of the machine's own.
void ByteSink::f32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) byte(std::uint8_t(u >> (8 * i)));
}

// Running out of input is also remembered in bad_, and b is left as it was.
bool ByteSource::byte(std::uint8_t& b) {
    if (at_ >= in_.size()) {
        bad_ = true;
        return false;
    }
    b = in_[at_++];
    return true;
}

bool ByteSource::varint(std::uint64_t& v) {
    v = 0;
    // A 64-bit value takes ten bytes at most. If the tenth still says that more follow, the input
    // is marked bad.
    for (int shift = 0; shift < 64; shift += 7) {
        std::uint8_t b;
        if (!byte(b)) return false;
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    bad_ = true;
    return false;
}

bool ByteSource::zigzag(std::int64_t& v) {
    std::uint64_t u;
    if (!varint(u)) return false;
    // The lowest bit carries the sign, so small differences of either sign stay short: 0, 1, 2, 3
    // decode to 0, -1, 1, -2.
    v = std::int64_t(u >> 1) ^ -std::int64_t(u & 1);
    return true;
}

bool ByteSource::f32(float& v) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b;
        if (!byte(b)) return false;
        u |= std::uint32_t(b) << (8 * i);
    }
    std::memcpy(&v, &u, 4);
    return true;
}

// ------------------------------------------------------------------ channels

// A record is a header byte (high nibble: unchanged samples before it, 15 = a varint follows;
// low nibble: the channels that change in the sample after them) and each changed channel's
// difference. Only the stream's last record has no change.
void ChannelWriter::header(std::uint32_t run, unsigned mask) {
    // Runs of 0 to 14 fit in the header byte. A run of 20 with mask 1 becomes F1 followed by the
    // varint 5.
    if (run < 15) {
        sink_.byte(std::uint8_t(run << 4 | mask));
    } else {
        sink_.byte(std::uint8_t(15 << 4 | mask));
        sink_.varint(run - 15);
    }
}

// An unchanged sample writes nothing and only lengthens the run, which goes out with the next
// change. With one channel resting at 0, the samples 0, 0, 7 give the header 21 and then the
// difference 7. The mask shares a byte with the run, so four channels are the most it can
// describe.
void ChannelWriter::sample(const std::int16_t* q) {
    ++count_;
    unsigned mask = 0;
    for (int c = 0; c < channels_; ++c)
        if (q[c] != last_[c]) mask |= 1u << c;
    if (!mask) {
        ++run_;
        return;
    }
    header(run_, mask);
    for (int c = 0; c < channels_; ++c)
        if (mask & (1u << c)) sink_.zigzag(std::int64_t(q[c]) - last_[c]);
    std::copy(q, q + channels_, last_);
    run_ = 0;
}

// Call this after the last sample, or the unchanged samples at the end are lost. A second call
// writes nothing because the run is back at 0.
void ChannelWriter::finish() {
    if (run_) header(run_, 0);
    run_ = 0;
}

// Hands out one sample per call: first the repeats of the current record's run, then its changed
// sample, and only then is another record read. False means either the end of the stream or a
// record that cannot be read.
bool ChannelReader::next(std::int16_t* q) {
    while (true) {
        if (run_ > 0) {
            --run_;
            std::copy(last_, last_ + channels_, q);
            return true;
        }
        if (change_) {
            change_ = false;
            std::copy(pending_, pending_ + channels_, last_);
            std::copy(last_, last_ + channels_, q);
            return true;
        }
        // Done before the reads that can fail, so q holds the last delivered sample even when the
        // call returns false.
        std::copy(last_, last_ + channels_, q);
        if (src_.atEnd()) return false;
        std::uint8_t h;
        if (!src_.byte(h)) return false;
        std::uint64_t run = h >> 4;
        if (run == 15) {
            std::uint64_t more;
            if (!src_.varint(more)) return false;
            run += more;
        }
        const unsigned mask = h & 15u;
        // Refuses a change in a channel this stream does not have: with two channels, mask 4
        // leaves 1 after the shift.
        if (mask >> channels_) return false;
        // The new values wait in pending_ because the run before them still has to be delivered
        // with the old ones in last_.
        std::copy(last_, last_ + channels_, pending_);
        for (int c = 0; c < channels_; ++c)
            if (mask & (1u << c)) {
                std::int64_t d;
                if (!src_.zigzag(d)) return false;
                const std::int64_t v = std::int64_t(last_[c]) + d;
                if (v < -int(kInputScale) || v > int(kInputScale)) return false;
                pending_[c] = std::int16_t(v);
            }
        // Capped rather than cast directly, since a count of 2^32 would otherwise turn into 0.
        run_ = std::uint32_t(std::min<std::uint64_t>(run, 0xffffffffu));
        // The closing record from finish() has a run but no change, so no extra sample may follow
        // its repeats.
        change_ = mask != 0;
    }
}

// ------------------------------------------------------------------ poses

void writePose(ByteSink& out, const Pose& prev, const Pose& cur) {
    // The order, three of p and then four of q, must match readPoses. That function starts from a
    // default Pose, so the first pose has to be written against one too. Widening to 64 bits first
    // keeps the subtraction from overflowing.
    for (int i = 0; i < 3; ++i) out.zigzag(std::int64_t(cur.p[i]) - prev.p[i]);
    for (int i = 0; i < 4; ++i) out.zigzag(std::int64_t(cur.q[i]) - prev.q[i]);
}

std::vector<Pose> readPoses(std::span<const std::uint8_t> in) {
    std::vector<Pose> out;
    ByteSource src(in);
    Pose last;
    while (!src.atEnd()) {
        Pose p;
        std::int64_t d;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            ok = src.zigzag(d) && std::abs(last.p[i] + d) < (1ll << 31);
            if (ok) p.p[i] = std::int32_t(last.p[i] + d);
        }
        for (int i = 0; i < 4 && ok; ++i) {
            ok = src.zigzag(d) && std::abs(last.q[i] + d) <= 16384;
            if (ok) p.q[i] = std::int32_t(last.q[i] + d);
        }
        // Each pose builds on the one before, so nothing after a bad or cut-off pose can be
        // recovered. The complete poses read so far are still returned.
        if (!ok) break;
        out.push_back(p);
        last = p;
    }
    return out;
}

// ------------------------------------------------------------------ frames

// Header byte: bits 0-1 the time (0 same as the last frame, 1 whole 1/4000 s as a difference
// from the last such, 2 raw float), bit 2 presses follow (a count, then index << 2 | kind).
void FrameWriter::frame(float dt, std::span<const std::uint32_t> presses) {
    // Picks the shortest form that gives back exactly the same float. 0.01675f is 67 units and
    // converts back to itself, so it is stored as a difference; after a frame of 66 units that is
    // 1. 0.0167f also rounds to 67 units but does not convert back to itself, so it goes out raw.
    const std::int64_t units = std::llround(double(dt) * 4000.0);
    int kind = 0;
    if (dt != last_) kind = float(double(units) / 4000.0) == dt ? 1 : 2;
    sink_.byte(std::uint8_t(kind | (presses.empty() ? 0 : 4)));
    if (kind == 1) {
        sink_.zigzag(units - lastUnits_);
        // Raw times leave this base alone, and FrameReader does the same; the two must agree or
        // later differences go wrong.
        lastUnits_ = units;
    } else if (kind == 2) {
        sink_.f32(dt);
    }
    // Updated for every kind, so a repeated raw time costs no more than its header byte.
    last_ = dt;
    if (presses.empty()) return;
    sink_.varint(presses.size());
    for (auto p : presses) sink_.varint(p);
}

// Returns false at the end of the stream as well as on bad data. `presses` needs room for `max`
// entries, and `count` and `dt` are only meaningful after true.
bool FrameReader::next(float& dt, std::uint32_t* presses, int max, int& count) {
    count = 0;
    if (src_.atEnd()) return false;
    std::uint8_t h;
    // The writer uses just the low three bits, and time kind 3 does not exist.
    if (!src_.byte(h) || (h & ~7u) || (h & 3) == 3) return false;
    if ((h & 3) == 1) {
        std::int64_t d;
        if (!src_.zigzag(d)) return false;
        lastUnits_ += d;
        // A frame lasts from 1 to 4000 units, so at most one second; raw times have the same upper
        // limit.
        if (lastUnits_ <= 0 || lastUnits_ > 4000) return false;
        last_ = float(double(lastUnits_) / 4000.0);
    } else if ((h & 3) == 2) {
        // Written as !(last_ > 0) so that NaN is refused as well.
        if (!src_.f32(last_) || !(last_ > 0) || last_ > 1) return false;
    }
    dt = last_;
    if (!(h & 4)) return true;
    std::uint64_t n;
    // The flag is set only when there are presses, so a count of 0 is as wrong as one above max.
    if (!src_.varint(n) || n == 0 || n > std::uint64_t(max)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t p;
        if (!src_.varint(p) || p > 0xffffffffu || (p & 3) == 3) return false;
        presses[count++] = std::uint32_t(p);
    }
    return true;
}

// ------------------------------------------------------------------ the file

namespace {

constexpr std::array<char, 4> kMagic{'B', 'L', 'R', 'P'};
// Magic, version, payload size and checksum: the size therefore starts at byte 6 and the checksum
// at byte 10.
constexpr std::size_t kHeader = 4 + 2 + 4 + 4;
constexpr std::uint32_t kMaxPayload = 16u << 20;

// The common reflected CRC-32. The table is built on first use and replaces eight single-bit steps
// with one lookup per byte. Empty data gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (auto b : data) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a high p[3] would be
    // shifted into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

struct Writer {
    std::vector<std::uint8_t> out;
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(std::uint8_t(v | 0x80));
            v >>= 7;
        }
        out.push_back(std::uint8_t(v));
    }
    void f64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(u >> (8 * i)));
    }
    void f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(out, u);
    }
    void bytes(std::span<const std::uint8_t> b) {
        varint(b.size());
        out.insert(out.end(), b.begin(), b.end());
    }
    void str(const std::string& s) { bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
};

// The first failure sticks in `ok`: from then on reads return 0 or empty and `at` stays put. This
// lets decodeReplay read many fields in a row and test once at the end.
struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    bool ok = true;
    bool need(std::size_t n) {
        // Compares with what is left instead of adding n to `at`, because a huge n could wrap that
        // sum round.
        if (!ok || in.size() - at < n) ok = false;
        return ok;
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!need(1)) return 0;
            std::uint8_t b = in[at++];
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    double f64() {
        if (!need(8)) return 0;
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= std::uint64_t(in[at + i]) << (8 * i);
        at += 8;
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
    float f32() {
        if (!need(4)) return 0;
        std::uint32_t u = get32(&in[at]);
        at += 4;
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    std::vector<std::uint8_t> bytes(std::size_t max) {
        std::uint64_t n = varint();
        // The length is checked against the limit and the remaining input before the vector is
        // allocated.
        if (n > max || !need(n)) {
            ok = false;
            return {};
        }
        std::vector<std::uint8_t> b(in.begin() + long(at), in.begin() + long(at + n));
        at += n;
        return b;
    }
    std::string str(std::size_t max = 4096) {
        auto b = bytes(max);
        return {b.begin(), b.end()};
    }
};

}  // namespace

// Fields carry no names or tags, so their order here is the format and decodeReplay has to read
// them in the same order. The payload is built first because the header needs its size and
// checksum.
std::vector<std::uint8_t> encodeReplay(const ReplayData& d) {
    Writer w;
    w.str(d.scene);
    // A negative level survives the trip: -1 widens to all ones, takes ten bytes, and narrows back
    // to -1.
    w.varint(std::uint64_t(d.level));
    w.varint(d.prefs.size());
    for (auto& p : d.prefs) {
        w.str(p.key);
        w.out.push_back(p.kind);
        if (p.kind == 0)
            put32(w.out, std::uint32_t(p.i));
        else
            w.f32(p.f);
    }
    w.f64(d.time);
    w.f64(d.unscaledTime);
    w.f64(d.fixedAccumulator);
    w.varint(std::uint64_t(d.frameCount));
    w.varint(d.buttons.size());
    for (auto& b : d.buttons) w.str(b);
    w.bytes(d.frames);
    w.bytes(d.steps);
    w.bytes(d.walks);
    w.varint(d.poseStart);
    w.bytes(d.poses);
    w.varint(d.frameTotal);
    w.varint(d.stepTotal);
    w.f32(d.seconds);
    for (float c : d.busPosition) w.f32(c);
    w.f64(d.clock);
    w.out.push_back(d.outcome);

    std::vector<std::uint8_t> file(kMagic.begin(), kMagic.end());
    file.push_back(std::uint8_t(ReplayData::kVersion & 0xff));
    file.push_back(std::uint8_t(ReplayData::kVersion >> 8));
    put32(file, std::uint32_t(w.out.size()));
    put32(file, crc32(w.out));
    file.insert(file.end(), w.out.begin(), w.out.end());
    return file;
}

Result<ReplayData> decodeReplay(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeader || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
        return fail("not a replay file");
    const std::uint16_t version = std::uint16_t(bytes[4] | bytes[5] << 8);
    // Tested before the size and checksum, so a file in a newer format gets this message rather
    // than being called damaged.
    if (version > ReplayData::kVersion)
        return fail("made by a newer version of the game (replay format " + std::to_string(version) +
                    ", this game reads up to " + std::to_string(ReplayData::kVersion) + ")");
    if (version < 1) return fail("unknown replay format 0");
    const std::uint32_t size = get32(&bytes[6]);
    // The size must match exactly; extra bytes at the end are refused just like missing ones.
    if (size > kMaxPayload || bytes.size() - kHeader != size)
        return fail("damaged: " + std::to_string(bytes.size() - kHeader) + " bytes where " +
                    std::to_string(size) + " were written");
    auto payload = bytes.subspan(kHeader);
    if (crc32(payload) != get32(&bytes[10])) return fail("damaged: the checksum does not match");

    Reader r{payload};
    ReplayData d;
    d.scene = r.str(256);
    d.level = int(r.varint());
    const std::uint64_t prefs = r.varint();
    // A count over the limit clears `ok`, so the loop below does not run at all.
    if (prefs > 256) r.ok = false;
    for (std::uint64_t i = 0; r.ok && i < prefs; ++i) {
        ReplayData::Pref p;
        p.key = r.str(256);
        // One kind byte plus a four-byte value, whichever kind it is. This single check covers the
        // direct payload accesses below.
        if (!r.need(5)) break;
        p.kind = payload[r.at++];
        if (p.kind == 0) {
            p.i = std::int32_t(get32(&payload[r.at]));
            r.at += 4;
        } else if (p.kind == 1) {
            p.f = r.f32();
        } else {
            r.ok = false;
        }
        d.prefs.push_back(std::move(p));
    }
    d.time = r.f64();
    d.unscaledTime = r.f64();
    d.fixedAccumulator = r.f64();
    d.frameCount = std::int64_t(r.varint());
    const std::uint64_t buttons = r.varint();
    if (buttons > 100000) r.ok = false;
    for (std::uint64_t i = 0; r.ok && i < buttons; ++i) d.buttons.push_back(r.str());
    d.frames = r.bytes(kMaxPayload);
    d.steps = r.bytes(kMaxPayload);
    d.walks = r.bytes(kMaxPayload);
    d.poseStart = std::uint32_t(r.varint());
    d.poses = r.bytes(kMaxPayload);
    d.frameTotal = std::uint32_t(r.varint());
    d.stepTotal = std::uint32_t(r.varint());
    d.seconds = r.f32();
    for (float& c : d.busPosition) c = r.f32();
    d.clock = r.f64();
    if (r.need(1)) d.outcome = payload[r.at++];
    // Catches a failure in any read above, and also a payload with bytes left over after the last
    // field.
    if (!r.ok || r.at != payload.size()) return fail("damaged: its contents do not add up");
    return d;
}

}  // namespace engine
