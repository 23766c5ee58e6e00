/*
 * Widens a table's float lines to double once and gives later requests the same array, matched by
 * the address of the table's data. Device tables are searched first without the lock; others are
 * found or added under it.
 */
#include "FoldedTable.h"

#include "DeviceTables.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
struct WidenedTable
{
    const float* source;
    std::unique_ptr<double[]> lines;
};

WidenedTable widen(const PwlTable& table)
{
    const int count = 2 * table.segmentCount();
    std::unique_ptr<double[]> lines(new double[static_cast<size_t>(count)]);
    // The lines start after three header floats: segment 3 reads data[9] and data[10] into
    // lines[6] and lines[7].
    for (int i = 0; i < count; ++i)
        lines[static_cast<size_t>(i)] = static_cast<double>(table.data[3 + i]);
    return {table.data, std::move(lines)};
}

// The device tables, widened together on first use.
struct DeviceLines
{
    static constexpr int count = 8;
    WidenedTable tables[count];

    DeviceLines()
        : tables{widen(FollowerTable),     widen(DiodeTable),         widen(PushPullTable6L6A),
                 widen(PushPullTable6L6B), widen(PushPullTableEL34A), widen(PushPullTableEL34B),
                 widen(KneeTable),         widen(SpeakerShuntTable)}
    {
    }
};
} // namespace

const double* FoldedTable::widenedLines(const PwlTable& table)
{
    static const DeviceLines device;
    for (const WidenedTable& t : device.tables)
        if (t.source == table.data)
            return t.lines.get();

    static std::mutex lock;
    static std::vector<WidenedTable> others;
    const std::lock_guard<std::mutex> guard(lock);
    for (const WidenedTable& t : others)
        if (t.source == table.data)
            return t.lines.get();
    // Growth moves the owning pointers, not the arrays, so addresses handed out earlier stay
    // valid.
    others.push_back(widen(table));
    return others.back().lines.get();
}
