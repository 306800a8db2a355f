#pragma once

// Small helpers for driving the scan engine in tests: a hand-made playback index, a block driver that
// records events at absolute sample positions, and a MIDI-side view of what is sounding.

#include "ScanEngineProbe.h"

#include "engine/index/PlaybackIndex.h"
#include "engine/model/NoteEvent.h"
#include "engine/scan/ScanEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scantest
{
using qz::NoteEvent;
using qz::PlaybackIndex;
using qz::ScanEngine;

// 120 beats per minute at 48 kHz.
constexpr double kPps48k = 2.0 / 48000.0;
// A step that is exact in binary, so block boundaries cannot change any position's rounding.
constexpr double kPpsExact = 1.0 / 16384.0;
// Buckets of the engine's default map: C Natural Minor over 3 octaves.
constexpr int kBuckets = 22;

// Board height of the centre of a bucket, for N buckets.
inline float bucketY (int bucket, int buckets)
{
    return 1.0f - (static_cast<float> (bucket) + 0.5f) / static_cast<float> (buckets);
}

struct Drawing
{
    std::unique_ptr<PlaybackIndex> index = std::make_unique<PlaybackIndex>();

    PlaybackIndex::Entry& add (int column, const PlaybackIndex::Entry& e)
    {
        auto& col = index->columns[static_cast<std::size_t> (column)];
        auto& slot = col.entries[static_cast<std::size_t> (col.count++)];
        slot = e;
        return slot;
    }

    static PlaybackIndex::Entry entry (uint32_t uid, uint16_t strokeIndex, int colour, int sound, float yTop,
                                       float yBottom, bool line = true)
    {
        PlaybackIndex::Entry e;
        e.uid = uid;
        e.strokeIndex = strokeIndex;
        e.colour = static_cast<uint8_t> (colour);
        e.sound = static_cast<uint8_t> (sound);
        e.isLine = line ? 1 : 0;
        e.yMin = yTop;
        e.yMax = yBottom;
        e.yIn = e.yOut = (yTop + yBottom) / 2.0f;
        return e;
    }

    // A horizontal line over columns first..last (inclusive) at height y.
    void line (uint32_t uid, uint16_t strokeIndex, int colour, int first, int last, float y, int sound = -1)
    {
        for (int c = first; c <= last; ++c)
            add (c, entry (uid, strokeIndex, colour, sound < 0 ? colour : sound, y, y));
    }

    void dot (uint32_t uid, uint16_t strokeIndex, int colour, int column, float y)
    {
        add (column, entry (uid, strokeIndex, colour, colour, y, y, false));
    }

    // A grid run as the index builder writes it: rows top..bottom of grid column g, 64 index columns.
    void gridRun (int g, int top, int bottom, int slot, int value)
    {
        PlaybackIndex::Entry e =
            entry (0x80000000u | static_cast<uint32_t> (g * 100 + top), static_cast<uint16_t> (512 + slot), value % 9,
                   value, (static_cast<float> (top) + 0.5f) / 12.0f, (static_cast<float> (bottom) + 0.5f) / 12.0f);
        e.isGrid = 1;
        for (int c = 64 * g; c < 64 * g + 64; ++c)
            add (c, e);
    }
};

struct Captured
{
    int64_t sample = 0;
    NoteEvent e;
};

// Plays the engine block by block like a host: each block starts at the transport position of its
// first sample.
struct Runner
{
    ScanEngine& engine;
    double pps = kPps48k;
    int capacity = 512;
    int64_t position = 0; // absolute sample of the next block
    double basePpq = 0.0; // transport position at baseSample
    int64_t baseSample = 0;
    int largestBlockCount = 0;
    std::vector<NoteEvent> buffer = std::vector<NoteEvent> (512);

    double ppqAt (int64_t sample) const { return basePpq + static_cast<double> (sample - baseSample) * pps; }

    void jumpTo (double ppq)
    {
        basePpq = ppq;
        baseSample = position;
    }

    std::vector<Captured> block (int n, bool playing = true)
    {
        if (static_cast<int> (buffer.size()) < capacity)
            buffer.resize (static_cast<std::size_t> (capacity));
        const int count = engine.process (playing, ppqAt (position), n, pps, buffer.data(), capacity);
        largestBlockCount = count > largestBlockCount ? count : largestBlockCount;
        std::vector<Captured> events;
        for (int i = 0; i < count; ++i)
            events.push_back (
                { position + buffer[static_cast<std::size_t> (i)].sampleOffset, buffer[static_cast<std::size_t> (i)] });
        position += n;
        return events;
    }

    std::vector<Captured> run (int64_t samples, int blockSize, bool playing = true)
    {
        std::vector<Captured> all;
        while (samples > 0)
        {
            const int n = static_cast<int> (samples < blockSize ? samples : blockSize);
            auto events = block (n, playing);
            all.insert (all.end(), events.begin(), events.end());
            samples -= n;
        }
        return all;
    }

    int64_t sampleAt (double ppq) const { return static_cast<int64_t> ((ppq - basePpq) / pps + 0.5) + baseSample; }
};

inline qz::ScanEngineProbe probe (ScanEngine& engine) { return { engine }; }

inline std::unique_ptr<ScanEngine> makeEngine (const PlaybackIndex& index)
{
    auto engine = std::make_unique<ScanEngine>();
    engine->index = &index;
    engine->settings.fitToInstrument = false; // the plain pitch map, so tests can name notes
    engine->settings.humanize = false;
    return engine;
}

inline std::vector<Captured> only (const std::vector<Captured>& events, bool (*keep) (const NoteEvent&))
{
    std::vector<Captured> kept;
    for (const auto& c : events)
        if (keep (c.e))
            kept.push_back (c);
    return kept;
}

inline bool isNoteOn (const NoteEvent& e) { return e.isOn && e.glideFrom < 0; }
inline bool isNoteOff (const NoteEvent& e) { return ! e.isOn && e.note >= 0; }
inline bool isGlide (const NoteEvent& e) { return e.isOn && e.glideFrom >= 0; }
inline bool isChannelOff (const NoteEvent& e) { return ! e.isOn && e.note < 0; }

// What a MIDI receiver of the engine's output holds on, message by message as the driver sends them.
struct MidiSide
{
    bool on[16][128] {};

    void apply (const NoteEvent& e)
    {
        const int ch = ScanEngine::channelRow (e.channel);
        if (e.note < 0)
        {
            for (auto& n : on[ch])
                n = false;
            return;
        }
        if (e.glideFrom >= 0)
        {
            if (e.sendMidiOn)
                on[ch][e.note & 0x7f] = true;
            if (e.sendMidiOff)
                on[ch][e.glideFrom & 0x7f] = false;
            return;
        }
        on[ch][e.note & 0x7f] = e.isOn;
    }

    int sounding() const
    {
        int n = 0;
        for (const auto& row : on)
            for (bool b : row)
                n += b ? 1 : 0;
        return n;
    }
};
} // namespace scantest
