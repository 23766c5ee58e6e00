/*
 * Resamples one channel by an integer factor, either up or down, by driving partitioned convolvers
 * with polyphase branches. The set-up step builds every buffer in locals, takes over what the old
 * state can still supply, and swaps it all in at the end. Processing then cuts the input into runs
 * that stay inside one hop; each run is pushed before any output is read, because the push decides
 * how the head is computed. Both directions have a fast path for short pushes, using interleaved
 * head taps plus tails made once per hop, and a general path through each convolver's own output.
 * When decimating, all phase convolvers advance in step, so the first one's position stands for
 * all of them.
 */
#include "ChannelResampler.h"

#include "DirectHead.h"

#include <algorithm>
#include <cstring>

void ChannelResampler::setUp(const ResamplerDesign& design, std::uint64_t blockSize, std::uint64_t hop,
                             std::uint64_t newFftSize, std::uint64_t partitions,
                             const ChannelResampler* previous)
{
    const bool decimator = design.kind == ResamplerKind::Decimator;
    const std::uint64_t m = design.down;
    // Rounded up, because samples left waiting can complete one more group: with a block of 8 and
    // M = 3, two waiting samples plus 8 give 10, hence 3 outputs, which is also (8 + 2) / 3.
    const std::uint64_t length = (blockSize * design.up + m - 1) / m;

    AlignedBuffer<double> newOutput(length);
    std::vector<BranchConvolver> newConvolvers(decimator ? m : 1);
    for (std::size_t i = 0; i < newConvolvers.size(); ++i)
    {
        const BranchConvolver* old = nullptr;
        if (previous != nullptr && i < previous->convolvers.size())
            old = &previous->convolvers[i];
        // An interpolator's one stream feeds every branch; each decimator phase feeds one.
        newConvolvers[i].setUp(hop, newFftSize, partitions, decimator ? 1 : design.branches.size(), old);
    }
    std::vector<AlignedBuffer<double>> newPhases;
    AlignedBuffer<double> newWaiting, newHigh, newLateTail;
    if (decimator)
    {
        newPhases.assign(m, AlignedBuffer<double>(length));
        newWaiting.assignZero(m);
        // The input stream as the phases' latest samples hold it.
        newHigh.resize(2 * hop * m);
        // Position q of phase j is stream sample q * M + j, so the interleaved history can be
        // rebuilt from the convolvers, whatever hop length the old state had.
        for (std::uint64_t q = 0; q < 2 * hop; ++q)
            for (std::uint64_t j = 0; j < m; ++j)
                newHigh[q * m + j] = newConvolvers[j].recent[q];
        newLateTail.assignZero(hop);
    }
    // The carry and an incomplete group belong to the stream, not to the block shape.
    const bool sameStream = previous != nullptr && previous->convolvers.size() == newConvolvers.size();
    std::uint64_t keptWaiting = 0;
    double keptCarry = 0.0;
    // The size of the waiting buffer also tells a decimator from an interpolator, whose buffer is
    // empty even if the convolver counts agree.
    if (decimator && sameStream && previous->waiting.size() == m)
    {
        keptWaiting = previous->waitingCount;
        keptCarry = previous->carry;
        std::copy(previous->waiting.begin(), previous->waiting.end(), newWaiting.begin());
    }

    // Only swaps and plain assignments follow, so nothing can throw from here on. All reads of
    // previous are done by now, which is what allows it to be this same object.
    inputBlock = blockSize;
    fftSize = newFftSize;
    outLen = length;
    produced = 0;
    output.swap(newOutput);
    convolvers.swap(newConvolvers);
    phases.swap(newPhases);
    waiting.swap(newWaiting);
    recentInput.swap(newHigh);
    lateTail.swap(newLateTail);
    // Valid marks are hopsOpened + 1, so at least 1; zero forces the freshly cleared sum to be
    // made before its first use.
    lateTailOf = 0;
    waitingCount = keptWaiting;
    carry = keptCarry;
}

double* ChannelResampler::process(TRDFT& fft, const ResamplerDesign& design, const double* input,
                                  std::uint64_t count)
{
    double* y = output.data();
    if (design.kind != ResamplerKind::Decimator)
    {
        const std::uint64_t l = design.up;
        BranchConvolver& conv = convolvers[0];
        count = std::min(count, inputBlock);
        // The interleaved head taps are used only if the design was cut into the same partitions
        // as the convolver; otherwise each branch goes through output().
        const bool headFits = design.headLength > 0 && design.head.size() == design.headLength * l &&
                              design.branches[0].partitionLength == conv.hop &&
                              design.branches[0].partitionCount == conv.partitions;
        for (std::uint64_t done = 0; done < count;)
        {
            // With a hop of 64 holding 60 samples, a call of 10 is split into 4 and 6: once the
            // hop is complete, room() reports a full hop again.
            const std::uint64_t n = std::min(count - done, conv.room());
            conv.push(fft, input + done, n);
            double* block = y + done * l;
            if (conv.head == BranchConvolver::Head::direct && headFits)
            {
                // Every branch's head in one pass per input sample, then the tails.
                const double* newest = conv.recent.data() + conv.hop + conv.start;
                for (std::uint64_t k = 0; k < n; ++k)
                    interleavedHeads(design.head.data(), l, newest + k, design.headLength, block + k * l);
                for (std::uint64_t i = 0; i < l; ++i)
                    if (const double* tail = conv.tail(fft, design.branches[i], i))
                        for (std::uint64_t k = 0; k < n; ++k)
                            block[k * l + i] += tail[conv.start + k];
            }
            else
                for (std::uint64_t i = 0; i < l; ++i)
                {
                    // Copied out before the next branch is asked for, since the result may lie in
                    // the shared fft work area.
                    const double* branchOut = conv.output(fft, design.branches[i], i);
                    double* column = block + i;
                    for (std::uint64_t k = 0; k < n; ++k)
                        column[k * l] = branchOut[k];
                }
            done += n;
        }
        produced = count * l;
        return y;
    }

    // De-interleave whole groups of M: a waiting group first, then the input.
    const std::uint64_t m = design.down;
    count = std::min(count, inputBlock);
    std::uint64_t groups = 0;
    // With M = 4, three samples waiting and 6 arriving, one sample completes the group at phase
    // index 0, four form the group at index 1, and the last one waits.
    if (waitingCount > 0)
    {
        const std::uint64_t taken = std::min(m - waitingCount, count);
        std::copy(input, input + taken, waiting.data() + waitingCount);
        waitingCount += taken;
        input += taken;
        count -= taken;
        if (waitingCount == m)
        {
            for (std::uint64_t j = 0; j < m; ++j)
                phases[j][0] = waiting[j];
            waitingCount = 0;
            groups = 1;
        }
    }
    const std::uint64_t whole = count / m; // groups <= ceil(inputBlock / M) = outLen
    for (std::uint64_t j = 0; j < m; ++j)
    {
        double* phase = phases[j].data() + groups;
        for (std::uint64_t k = 0; k < whole; ++k)
            phase[k] = input[k * m + j];
    }
    groups += whole;
    // If the waiting group is still incomplete, it has taken all the input and count is 0, so this
    // is skipped and waitingCount survives.
    if (whole * m < count)
    {
        waitingCount = count - whole * m;
        std::copy(input + whole * m, input + count, waiting.data());
    }

    BranchConvolver& first = convolvers[0];
    const std::uint64_t hop = first.hop;
    const std::uint64_t headLength = design.headLength;
    const bool headFits = headLength > 0 && design.head.size() == headLength * m &&
                          design.branches[0].partitionLength == hop &&
                          design.branches[0].partitionCount == first.partitions;
    for (std::uint64_t done = 0; done < groups;)
    {
        const std::uint64_t n = std::min(groups - done, first.room());
        // Must run before the pushes, which reset fill when they open the new hop. It moves the
        // finished hop into the first half, as each convolver does with its own recent samples.
        if (first.fill == hop)
            std::memcpy(recentInput.data(), recentInput.data() + hop * m, hop * m * sizeof(double));
        for (std::uint64_t i = 0; i < m; ++i)
            convolvers[i].push(fft, phases[i].data() + done, n);
        const std::uint64_t start = first.start;
        double* stream = recentInput.data() + (hop + start) * m;
        for (std::uint64_t j = 0; j < m; ++j)
        {
            const double* phase = phases[j].data() + done;
            for (std::uint64_t k = 0; k < n; ++k)
                stream[k * m + j] = phase[k];
        }
        double* out = y + done;

        if (first.head == BranchConvolver::Head::direct && headFits)
        {
            // Output p = phase 0's branch at p, plus the carry: the late
            // branches at p - 1. Those at p are one dot product over the input
            // stream (the head) plus the sum of their tails, made once a hop.
            const double* tail0 = first.tail(fft, design.branches[0], 0);
            if (tail0 != nullptr && lateTailOf != first.hopsOpened + 1)
            {
                lateTail.clear();
                for (std::uint64_t i = 1; i < m; ++i)
                {
                    // Phase i pairs with branch M - i. The index is 0 because each phase convolver
                    // serves a single branch.
                    const double* tail = convolvers[i].tail(fft, design.branches[m - i], 0);
                    for (std::uint64_t p = 0; p < hop; ++p)
                        lateTail[p] += tail[p];
                }
                lateTailOf = first.hopsOpened + 1;
            }
            // For position p the window ends just after group p of the current hop. With hop 4,
            // headLength 4, M = 5 and p = 0 it covers values 5 to 24, the last five being that
            // group.
            const double* stride = recentInput.data() + (hop - headLength) * m;
            for (std::uint64_t k = 0; k < n; ++k)
            {
                const std::uint64_t p = start + k;
                const double own = first.directHead(design.branches[0], p);
                // The carry still holds the late branches at p - 1 here; it is replaced only after
                // this output is formed.
                out[k] = (tail0 != nullptr ? tail0[p] + own : own) + carry;
                double late = 0.0;
                if (m <= 3) // the one or two late branches alone: no multiplications by the zeros of phase 0
                    for (std::uint64_t i = 1; i < m; ++i)
                        late += convolvers[i].directHead(design.branches[m - i], p);
                else
                    late = dot(design.head.data(), stride + (p + 1) * m, headLength * m);
                carry = tail0 != nullptr ? lateTail[p] + late : late;
            }
            done += n;
            continue;
        }

        const double* direct = first.output(fft, design.branches[0], 0);
        std::copy(direct, direct + n, out);
        // The carry goes into the first output and is cleared before the loop gathers the next
        // one. For n = 4, late[0] to late[2] go to outputs 1 to 3, and late[3] waits for the next
        // run or call.
        out[0] += carry;
        carry = 0.0;
        for (std::uint64_t i = 1; i < m; ++i)
        {
            const double* late = convolvers[i].output(fft, design.branches[m - i], 0);
            for (std::uint64_t k = 1; k < n; ++k)
                out[k] += late[k - 1];
            carry += late[n - 1];
        }
        done += n;
    }
    produced = groups;
    return y;
}
