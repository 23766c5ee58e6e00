/*
 * Passes wishes to a worker as one packed word, which also identifies results and refusals.
 * request stores and posts the word, design unpacks it on the worker, and takeFinished clears it
 * once the matching configuration arrives. A refused word stays standing, so request does not post
 * it again.
 */
#include "OversamplingDesigner.h"

#include "DesignRefusal.h"

#include <algorithm>

OversamplingDesigner::OversamplingDesigner(const FilterSpec& designSpec)
    : spec(designSpec),
      mailbox([this](std::uint64_t w, const DesignCancel& cancel) { return design(w, cancel); })
{
}

OversamplingDesigner::~OversamplingDesigner()
{
    mailbox.stop();
}

std::uint64_t OversamplingDesigner::pack(int factor, std::uint64_t hostRate, std::uint64_t blockSize,
                                         int division)
{
    // The code is the base-2 logarithm of the division, which design undoes with a shift: 4 is
    // stored as 2, and 1 << 2 is 4.
    const std::uint64_t divisionCode = division >= 4 ? 2 : division >= 2 ? 1 : 0;
    return (static_cast<std::uint64_t>(factor & 0xFF) << 56) | (divisionCode << 54) |
           ((blockSize & 0x3FFFFF) << 32) | std::min<std::uint64_t>(hostRate, 0xFFFFFFFF);
}

void OversamplingDesigner::request(int factor, std::uint64_t hostRate, std::uint64_t blockSize, int division)
{
    // The division is cut first so that this word equals the one takeFinished packs from the built
    // configuration; at factor 4, a division of 2 becomes 1.
    const std::uint64_t w = pack(factor, hostRate, blockSize, usableDivision(factor, division));
    if (wish.load(std::memory_order_relaxed) == w)
        return;
    wish.store(w, std::memory_order_release);
    mailbox.post(w);
}

OversamplingConfiguration* OversamplingDesigner::takeFinished()
{
    OversamplingConfiguration* c = mailbox.takeFinished();
    if (c != nullptr)
    {
        std::uint64_t fulfilled = pack(c->factor, c->hostRate, c->blockSize, c->division);
        // The exchange fails if a newer wish has replaced this one, and the newer wish then
        // stands.
        wish.compare_exchange_strong(fulfilled, 0, std::memory_order_acq_rel);
    }
    return c;
}

const char* OversamplingDesigner::refusal() const
{
    const std::uint64_t w = wish.load(std::memory_order_acquire);
    // Zero is excluded because refused starts at zero. Finding w through the acquire load also
    // makes its message visible, so the load below can be relaxed.
    if (w == 0 || refused.load(std::memory_order_acquire) != w)
        return nullptr;
    return refusedBecause.load(std::memory_order_relaxed);
}

void OversamplingDesigner::clear()
{
    wish.store(0, std::memory_order_release);
    mailbox.clear();
}

// On the worker.
std::unique_ptr<OversamplingConfiguration> OversamplingDesigner::design(std::uint64_t w,
                                                                        const DesignCancel& cancel)
{
    const int factor = static_cast<int>(w >> 56);
    const int division = 1 << ((w >> 54) & 0x3);
    const std::uint64_t block = (w >> 32) & 0x3FFFFF;
    const std::uint64_t rate = w & 0xFFFFFFFF;
    try
    {
        return buildOversamplingConfiguration(spec, factor, rate, block, cancel, division);
    }
    catch (const DesignRefused&)
    {
        // designProblem's messages are fixed strings: the pointer stays valid.
        const char* why = designProblem(spec, static_cast<double>(rate));
        refusedBecause.store(why != nullptr ? why : "no filter design", std::memory_order_relaxed);
        refused.store(w, std::memory_order_release);
        return nullptr;
    }
}
