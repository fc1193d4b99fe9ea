/*
 * Searches encoder settings for the smallest PNG of one image. A shared Impl turns each trial's
 * filter set into a per-row filter choice and merges trials whose choices, and so whose deflates,
 * are the same. It deflates each job once and abandons a deflate as soon as a finished trial beats
 * the size it has already reached. Run executes trials through ParallelFor, RunAhead queues
 * speculative trials as idle pool jobs that DropAhead or StopAhead cancel, and BestFile frames the
 * winner's stream. MeasureEncodedSize separately measures one setting's file size without keeping
 * the output.
 */
#include "pngopt/trial_engine.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <tuple>

#include "pngenc/deflate_equivalence.h"
#include "pngenc/deflate_memory.h"
#include "pngenc/errors.h"
#include "pngenc/image_data.h"
#include "pngenc/png_layout.h"
#include "pngenc/row_filter.h"

namespace jx::quillox {

// Runs job(0..n-1) on the calling thread plus pool helpers that claim indices from an atomic
// counter, and returns only after all n indices are counted done. After the first exception the
// remaining indices are counted without running, and that first exception is rethrown here. The
// state is owned through a shared_ptr, so a helper dequeued late still has it.
void ParallelFor(ThreadPool* pool, size_t n, const std::function<void(size_t)>& job) {
    if (n == 0) return;
    if (!pool || pool->Size() <= 1 || n == 1) {
        for (size_t i = 0; i < n; ++i) job(i);
        return;
    }
    struct Shared {
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        size_t done = 0;
        std::exception_ptr error;
        const std::function<void(size_t)>* job = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    shared->job = &job;
    // A helper that starts after the work is gone takes no index and so never touches job.
    auto work = [shared, n] {
        for (;;) {
            const size_t i = shared->next.fetch_add(1);
            if (i >= n) return;
            bool skip;
            {
                std::lock_guard lock(shared->mutex);
                skip = shared->error != nullptr;
            }
            std::exception_ptr error;
            if (!skip) {
                try {
                    (*shared->job)(i);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            std::lock_guard lock(shared->mutex);
            if (error && !shared->error) shared->error = error;
            if (++shared->done == n) shared->finished.notify_all();
        }
    };
    // The caller takes indices too, so at most n-1 helpers are useful. With pool size 4 and n = 10
    // there are 4 helpers; with n = 2 there is 1.
    const size_t helpers = std::min(pool->Size(), n - 1);
    for (size_t k = 0; k < helpers; ++k) pool->Submit(work);
    work();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == n; });
    if (shared->error) std::rethrow_exception(shared->error);
}

namespace {

// A deflate stream that is ended however its user leaves.
struct DeflateStream {
    z_stream z{};
    // Throws PngError when zlib rejects the combination of parameters. Once constructed,
    // deflateEnd runs whether the user finishes or leaves through an exception or an early return.
    DeflateStream(int level, int windowBits, int memLevel, int strategy) {
        pngenc::UseKeptMemory(z);
        if (deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
            throw PngError("PNG: cannot start deflate with these parameters");
    }
    ~DeflateStream() { deflateEnd(&z); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
};

using CostKey = std::tuple<int, int, int, int, int>;  // heuristic, and for 7: level, window, memory, strategy
using JobKey = std::tuple<int, int, int, int, int>;   // data, level, memory, strategy, window
using Costs = std::vector<std::array<uint32_t, 5>>;

// One row of the deflate input: image row y, its first column x0 and column step dx, count pixels
// packed into n bytes, and whether it opens a pass.
struct Row {
    uint32_t y, x0, dx, count;
    size_t n;
    bool passStart;
};

// Row costs for one CostKey, computed once. Trials with the same key wait in call_once rather than
// compute the table twice.
struct CostTable {
    std::once_flag once;
    Costs costs;
};

// One trial run ahead; dropped (under the lock) once the search no longer expects it.
struct Ticket {
    EncodeSettings settings;
    bool dropped = false;
};

struct Job {
    // Idle means not deflated yet, or put back after an exception. Running means a thread is
    // deflating it now. Done means its sizes are known. Lost means it was abandoned once the file
    // reached lostBelow bytes.
    enum State { Idle, Running, Done, Lost } state = Idle;
    uint64_t fileSize = 0;
    uint32_t idatSize = 0;
    std::shared_ptr<std::vector<uint8_t>> stream;  // kept while this job holds the best file
    uint64_t lostBelow = 0;                        // when lost: the file had reached this size
    std::condition_variable changed;
};

// The choice rule of the row chooser, from the five costs.
uint8_t Pick(unsigned set, const std::array<uint32_t, 5>& cost) {
    // Returns the lowest cost among the filters in set; a tie goes to the lower filter number, and
    // an empty set gives filter 0.
    uint32_t best = 0xFFFFFFFFu;
    uint8_t result = 0;
    for (unsigned f = 0; f < 5; ++f) {
        if (!(set >> f & 1)) continue;
        if (cost[f] < best) {
            best = cost[f];
            result = uint8_t(f);
        }
    }
    return result;
}

}  // namespace

// Holds a whole search's state. The maps and the best-so-far fields are guarded by mutex, while
// cost scoring and deflating run with it released.
struct TrialEngine::Impl : std::enable_shared_from_this<TrialEngine::Impl> {
    Impl(const OutputImage& image, ThreadPool* p, bool earlier)
        : pool(p), earlierOnly(earlier), png(MakeEncoderImage(image, EncodeSettings{})) {
        const uint32_t w = png.Width(), h = png.Height();
        const bool interlaced = png.Interlace == 1;
        const int passes = interlaced ? 7 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const pngenc::PassInfo info = interlaced ? pngenc::kAdam7[pass] : pngenc::PassInfo{0, 0, 1, 1};
            const auto [pw, ph] = pngenc::PassSize(info, w, h);
            if (pw == 0 || ph == 0) continue;
            // Bytes per packed row, rounded up: 10 pixels of 1-bit grey take 2 bytes, and 10
            // pixels of 8-bit RGB take 30.
            const size_t n = (size_t(pw) * png.Channels() * png.BitDepth() + 7) / 8;
            for (uint32_t k = 0; k < ph; ++k) rows.push_back({info.y0 + k * info.dy, info.x0, info.dx, pw, n, k == 0});
        }
        fullRow = (size_t(w) * png.Channels() * png.BitDepth() + 7) / 8;
        // The byte distance used by the filters, at least 1: it is 1 for depths below 8 bits and 8
        // for 16-bit RGBA.
        bpp = std::max(1u, png.Channels() * png.BitDepth() / 8);
        for (const Row& r : rows) rawSize += r.n + 1;
        // The file's size with an empty image stream. FileSizeOf adds the stream and the overhead
        // of its chunks to this.
        baseSize = pngenc::FrameImageData(png, {}).size();
    }

    uint64_t FileSizeOf(uint64_t stream) const {
        // Each IDAT chunk adds 12 bytes of length, type and CRC. With maxIdat 1048575, a
        // 2,000,000-byte stream needs 2 chunks, so 24 bytes; an empty stream needs none.
        return baseSize + stream + 12 * ((stream + uint64_t(maxIdat) - 1) / uint64_t(maxIdat));
    }

    pngenc::ChooserSettings Chooser(const EncodeSettings& s) const {
        pngenc::ChooserSettings c;
        // All five filters are costed whatever the trial's set is, so one table serves every set
        // that shares the key; Pick applies the set afterwards.
        c.FilterSet = 0x1F;
        c.Heuristic = uint8_t(s.heuristic);
        c.CompressionLevel = uint8_t(s.level);
        c.WindowBits = uint8_t(s.windowBits);
        c.MemoryLevel = uint8_t(s.memLevel);
        c.Strategy = uint8_t(s.strategy);
        return c;
    }

    const Costs& CostsFor(const EncodeSettings& s) {
        // Heuristics outside 0 to 9 fall back to 0. Only heuristic 7 keys on the deflate
        // parameters; every other heuristic shares one table whatever its level or window.
        const int h = s.heuristic > 9 || s.heuristic < 0 ? 0 : s.heuristic;
        CostKey key = h == 7 ? CostKey{7, pngenc::TrialLevel(uint8_t(s.level)), s.windowBits, s.memLevel, s.strategy}
                             : CostKey{h, 0, 0, 0, 0};
        std::shared_ptr<CostTable> table;
        {
            std::lock_guard lock(mutex);
            auto& slot = tables[key];
            if (!slot) slot = std::make_shared<CostTable>();
            table = slot;
        }
        // A row's costs depend on that row and the one above only (the deflate-based heuristics
        // score each row alone), so bands of rows are scored side by side: the table is the same,
        // and trials waiting for it (heuristic 7 deflates every residual row) wait less.
        std::call_once(table->once, [&] {
            Costs costs(rows.size());
            // Bands hold at least 64 rows and number about 32: 1,000 rows give 16 bands of 64, and
            // 10,000 rows give 32 bands of 313.
            const size_t band = std::max<size_t>(64, (rows.size() + 31) / 32);
            ParallelFor(pool, (rows.size() + band - 1) / band, [&](size_t b) {
                pngenc::RowFilterChooser chooser(Chooser(s), fullRow, bpp);
                const size_t first = b * band, last = std::min(rows.size(), first + band);
                // A band that starts mid-pass first loads the row above into the chooser, so its
                // first row is scored against the same previous row a sequential scan would use.
                if (!rows[first].passStart) {
                    const Row& above = rows[first - 1];
                    pngenc::PackImageRow(png, above.y, above.x0, above.dx, above.count, chooser.RawRow(), above.n);
                    chooser.Advance();
                }
                for (size_t i = first; i < last; ++i) {
                    const Row& r = rows[i];
                    if (r.passStart) chooser.StartPass();
                    pngenc::PackImageRow(png, r.y, r.x0, r.dx, r.count, chooser.RawRow(), r.n);
                    chooser.CostAll(r.n, costs[i]);
                    chooser.Advance();
                }
            });
            table->costs = std::move(costs);
        });
        return table->costs;
    }

    // The id of the filtered data a filter set gives, with its fingerprint.
    int DataFor(const EncodeSettings& s, uint32_t& fingerprint) {
        const unsigned set = s.filterSet & 0x1Fu;
        std::vector<uint8_t> choice(rows.size(), 0);
        // A single filter (a power of two above 1) needs no costs: set 0x04 gives filter 2 on
        // every row. Sets 0 and 1 leave filter 0 on every row.
        if (set > 1 && (set & (set - 1)) == 0) {
            std::fill(choice.begin(), choice.end(), uint8_t(std::countr_zero(set)));
        } else if (set > 1) {
            const Costs& costs = CostsFor(s);
            for (size_t i = 0; i < rows.size(); ++i) choice[i] = Pick(set, costs[i]);
        }
        // Each row adds (y+1) times its filter; for example, rows 0 and 1 with filters 1 and 2
        // give 1·1 + 2·2 = 5.
        fingerprint = 0;
        const bool interlaced = png.Interlace == 1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (interlaced && rows[i].passStart) fingerprint = 0;
            fingerprint += (rows[i].y + 1) * uint32_t(choice[i]);
        }
        std::lock_guard lock(mutex);
        // Identical choices from different filter sets or heuristics share one id. data points at
        // the map's own keys, which std::map never moves.
        auto [it, inserted] = dataIds.emplace(std::move(choice), int(data.size()));
        if (inserted) data.push_back(&it->first);
        return it->second;
    }

    // Hands each row of one row choice to `take` (its filter byte and filtered bytes, in stream
    // order) until `take` returns false; false then.
    template <typename Take>
    bool ForEachFilteredRow(const std::vector<uint8_t>& choice, Take take) {
        pngenc::ChooserSettings cs;
        cs.FilterSet = 0x1F;
        cs.Heuristic = 2;
        // Each row is filtered with the filter named by choice[i], so the rows come out exactly as
        // DataFor chose them.
        pngenc::RowFilterChooser chooser(cs, fullRow, bpp);
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            if (r.passStart) chooser.StartPass();
            pngenc::PackImageRow(png, r.y, r.x0, r.dx, r.count, chooser.RawRow(), r.n);
            // The span is the filter byte followed by r.n filtered bytes.
            if (!take(std::span<const uint8_t>(chooser.Filter(choice[i], r.n), r.n + 1))) return false;
            chooser.Advance();
        }
        return true;
    }

    // The deflate input of one row choice, whole.
    std::vector<uint8_t> FilteredData(const std::vector<uint8_t>& choice) {
        std::vector<uint8_t> out;
        out.reserve(size_t(rawSize));
        ForEachFilteredRow(choice, [&](std::span<const uint8_t> row) {
            out.insert(out.end(), row.begin(), row.end());
            return true;
        });
        return out;
    }

    // Whether the memory level cannot change the stream of this data (lock held).
    bool MemoryLevelFree(int id, const EncodeSettings& s, int memLevel) {
        // The answer is cached per data, level, strategy and memory level. The filtered bytes are
        // built only once per data and kept in filtered; all of this runs with the caller holding
        // mutex.
        auto [it, inserted] = keepsOutput.try_emplace(std::make_tuple(id, s.level, s.strategy, memLevel), false);
        if (inserted) {
            std::vector<uint8_t>& bytes = filtered[id];
            if (bytes.empty()) bytes = FilteredData(*data[size_t(id)]);
            it->second = pngenc::MemoryLevelKeepsOutput(bytes, s.level, s.strategy, memLevel);
        }
        return it->second;
    }

    // The job of a trial's deflate (lock held). A trial that differs from an earlier one only in
    // the memory level shares its job where neither level can change the stream (small images):
    // the memory pass then costs next to nothing, and finds what it always found, a tie that the
    // earlier trial wins.
    std::shared_ptr<Job>& JobFor(int id, const EncodeSettings& s) {
        std::shared_ptr<Job>& slot = jobs[JobKey{id, s.level, s.memLevel, s.strategy, s.windowBits}];
        // A key that already has a job, or data too large for the check, keeps its own slot, which
        // may still be empty.
        if (slot || rawSize > pngenc::kLargestMemoryLevelFreeInput) return slot;
        // Takes the first existing job at another memory level where both levels leave the stream
        // unchanged. Both keys then hold the same Job, so its deflate runs only once.
        for (int m = 1; m <= 9 && !slot; ++m) {
            if (m == s.memLevel) continue;
            auto it = jobs.find(JobKey{id, s.level, m, s.strategy, s.windowBits});
            if (it != jobs.end() && it->second && MemoryLevelFree(id, s, m) && MemoryLevelFree(id, s, s.memLevel))
                slot = it->second;
        }
        return slot;
    }

    // Whether a finished trial rules out trial seq whose file is at least `size` (lock held).
    bool RuledOut(int seq, uint64_t size) const {
        // A smaller finished file rules out any trial, or only later ones under earlierOnly. An
        // equal size rules out only later trials, matching Finished's tie rule. With finished (3,
        // 1000): trial 5 at 1000 is ruled out; trial 2 at 1000 is not; trial 2 at 1001 is, unless
        // earlierOnly.
        for (const auto& [s, fileSize] : finished) {
            if (fileSize < size && (!earlierOnly || s < seq)) return true;
            if (fileSize == size && s < seq) return true;
        }
        return false;
    }

    // Deflates the data; false when abandoned (lostBelow then holds the size reached).
    // With a ticket: run ahead, and given up once the ticket is dropped.
    bool Deflate(const std::vector<uint8_t>& choice, const EncodeSettings& s, int seq, std::vector<uint8_t>& out,
                 uint64_t& lostBelow, const Ticket* ticket = nullptr) {
        DeflateStream stream(s.level, s.windowBits, s.memLevel, s.strategy);
        z_stream& z = stream.z;
        {
            std::lock_guard lock(mutex);
            // The output buffer starts at deflate's bound plus slack, capped at 64 KiB above the
            // best file so far and at 64 MiB. When it fills, grow adds half again plus 64 KiB.
            uint64_t guess = deflateBound(&z, uLong(rawSize)) + 64;
            if (bestSize != UINT64_MAX) guess = std::min(guess, bestSize + 65536);
            out.resize(size_t(std::min<uint64_t>(guess, uint64_t(64) << 20)));
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        auto grow = [&] {
            const size_t used = out.size();
            out.resize(used + used / 2 + 65536);
            z.next_out = out.data() + used;
            // avail_out is a zlib uInt, hence the cap.
            z.avail_out = uInt(std::min<size_t>(out.size() - used, 0x7FFFFFFF));
        };
        size_t sinceCheck = 0;
        const bool whole = ForEachFilteredRow(choice, [&](std::span<const uint8_t> row) {
            z.next_in = const_cast<Bytef*>(row.data());
            z.avail_in = uInt(row.size());
            while (z.avail_in > 0) {
                if (z.avail_out == 0) grow();
                if (deflate(&z, Z_NO_FLUSH) != Z_OK) throw PngError("PNG: deflate failed");
            }
            sinceCheck += row.size();
            // The check comes once per 64 KiB of input. total_out only grows, so the size reached
            // is a lower bound of the final file, and abandoning on it never drops a winner.
            if (sinceCheck < (64u << 10)) return true;
            sinceCheck = 0;
            std::lock_guard lock(mutex);
            const uint64_t reached = FileSizeOf(z.total_out);
            // A run-ahead deflate also stops here once StopAhead or DropAhead has cancelled it.
            if (!RuledOut(seq, reached) && !(ticket && (stopped || ticket->dropped))) return true;
            lostBelow = reached;
            return false;
        });
        if (!whole) return false;
        for (;;) {
            if (z.avail_out == 0) grow();
            const int rc = deflate(&z, Z_FINISH);
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR only means no progress for lack of output room, which grow supplies on
            // the next round.
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw PngError("PNG: deflate failed");
        }
        out.resize(size_t(z.total_out));
        return true;
    }

    // Records a measured trial; the best keeps its stream, the others drop theirs (lock held).
    void Finished(int seq, const std::shared_ptr<Job>& job) {
        finished.emplace_back(seq, job->fileSize);
        // A smaller file wins, and a tie goes to the lower seq. Trials that do not lead release
        // their streams, so only the best keeps its output. A Job shared by two trials keeps its
        // stream while it is the best.
        if (job->fileSize < bestSize || (job->fileSize == bestSize && seq < bestSeq)) {
            if (bestJob && bestJob != job) bestJob->stream.reset();
            bestJob = job;
            bestSize = job->fileSize;
            bestSeq = seq;
            // RunOne sets current just before this call, under the same lock.
            bestSettings = current;
        } else if (bestJob != job) {
            job->stream.reset();
        }
    }

    EngineOutcome RunOne(const EngineTrial& t, const Ticket* ticket = nullptr) {
        EngineOutcome outcome;
        const int id = DataFor(t.settings, outcome.fingerprint);
        // fingerprintOnly trials stop here: the data is chosen and the fingerprint computed, but
        // nothing is deflated.
        if (t.settings.fingerprintOnly) return outcome;
        const EncodeSettings& s = t.settings;
        std::unique_lock lock(mutex);
        std::shared_ptr<Job>& slot = JobFor(id, s);
        if (!slot) slot = std::make_shared<Job>();
        std::shared_ptr<Job> job = slot;
        for (;;) {
            // Run ahead: only a deflate nobody has started, nothing to wait for.
            if (ticket && (job->state != Job::Idle || stopped || ticket->dropped)) return outcome;
            if (job->state == Job::Running) {
                job->changed.wait(lock);
                continue;
            }
            // A speculative trial whose job is Done returns without being recorded in finished.
            if (job->state == Job::Done && t.speculative) return outcome;
            if (job->state == Job::Done) {
                outcome.fileSize = job->fileSize;
                outcome.idatSize = job->idatSize;
                current = s;
                Finished(t.seq, job);
                return outcome;
            }
            // Abandoned for another trial: it holds for this one only if something rules it out too.
            if (job->state == Job::Lost && RuledOut(t.seq, job->lostBelow)) {
                outcome.lost = true;
                return outcome;
            }
            // This thread deflates when the job is Idle, or when it is Lost on a bound that does
            // not hold for this trial, such as a later trial's tie that this earlier one would
            // win. Other trials asking for this job wait on changed meanwhile.
            job->state = Job::Running;
            const std::vector<uint8_t>& choice = *data[size_t(id)];
            lock.unlock();
            auto stream = std::make_shared<std::vector<uint8_t>>();
            uint64_t lostBelow = 0;
            bool done;
            try {
                done = Deflate(choice, s, t.seq, *stream, lostBelow, ticket);
            } catch (...) {
                lock.lock();
                job->state = Job::Idle;
                job->changed.notify_all();
                throw;
            }
            lock.lock();
            if (done) {
                job->state = Job::Done;
                job->fileSize = FileSizeOf(stream->size());
                // The stream length capped at maxIdat: a 2,000,000-byte stream with maxIdat
                // 1048575 records 1048575.
                job->idatSize = uint32_t(std::min<uint64_t>(stream->size(), uint64_t(maxIdat)));
                job->stream = std::move(stream);
            } else {
                job->state = Job::Lost;
                job->lostBelow = lostBelow;
            }
            job->changed.notify_all();
        }
    }

    void RunAheadOne(const EngineTrial& t, const std::shared_ptr<Ticket>& ticket) {
        {
            std::lock_guard lock(mutex);
            if (stopped || ticket->dropped) return;
            // Counted under the lock before running, so StopAhead waits for this trial once it has
            // started.
            ++aheadRunning;
        }
        try {
            RunOne(t, ticket.get());
        } catch (...) {
            // A trial the search asks for meets the same error and reports it.
        }
        std::lock_guard lock(mutex);
        if (--aheadRunning == 0) aheadIdle.notify_all();
    }

    void StopAhead() {
        std::unique_lock lock(mutex);
        stopped = true;
        // After this, no run-ahead job starts a deflate, and those running give up at their next
        // 64 KiB check.
        aheadIdle.wait(lock, [&] { return aheadRunning == 0; });
    }

    ThreadPool* pool;
    bool earlierOnly;
    PngImage png;
    std::vector<Row> rows;
    size_t fullRow = 0;
    unsigned bpp = 1;
    uint64_t baseSize = 0;
    uint64_t rawSize = 0;  // bytes a deflate takes in: the rows and their filter bytes
    // The most stream bytes per IDAT chunk; Run replaces this value from the trials.
    int32_t maxIdat = 0xFFFFF;

    std::mutex mutex;
    std::map<CostKey, std::shared_ptr<CostTable>> tables;
    std::map<std::vector<uint8_t>, int> dataIds;
    std::vector<const std::vector<uint8_t>*> data;
    std::map<JobKey, std::shared_ptr<Job>> jobs;
    std::map<std::tuple<int, int, int, int>, bool> keepsOutput;  // data, level, strategy, memory level
    std::map<int, std::vector<uint8_t>> filtered;                // data a memory level was judged on
    // The (seq, file size) of every recorded trial, scanned by RuledOut.
    std::vector<std::pair<int, uint64_t>> finished;
    uint64_t bestSize = UINT64_MAX;
    int bestSeq = INT_MAX;
    std::shared_ptr<Job> bestJob;
    EncodeSettings current, bestSettings;
    std::vector<std::shared_ptr<Ticket>> tickets;  // run ahead and not dropped
    size_t aheadRunning = 0;
    bool stopped = false;
    std::condition_variable aheadIdle;
};

TrialEngine::TrialEngine(const OutputImage& image, ThreadPool* pool, bool earlierBoundsOnly)
    : impl_(std::make_shared<Impl>(image, pool, earlierBoundsOnly)) {}

// Stops run-ahead work before the engine goes. Pool jobs still queued hold impl and return at once
// because stopped is set.
TrialEngine::~TrialEngine() { impl_->StopAhead(); }

void TrialEngine::RunAhead(const std::vector<EngineTrial>& trials) {
    // Running ahead needs a pool of at least 2 workers; without one, every trial waits for Run.
    if (!impl_->pool || impl_->pool->Size() <= 1) return;
    std::vector<std::shared_ptr<Ticket>> tickets;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        // Each trial gets a ticket listed for DropAhead. SubmitIdle lets these jobs run only on
        // workers that have no regular job waiting.
        for (const EngineTrial& t : trials) {
            tickets.push_back(std::make_shared<Ticket>(Ticket{t.settings, false}));
            impl_->tickets.push_back(tickets.back());
        }
    }
    // Pending jobs keep the state alive; they find their ticket dropped and do nothing.
    for (size_t i = 0; i < trials.size(); ++i)
        impl_->pool->SubmitIdle([impl = impl_, t = trials[i], ticket = tickets[i]] { impl->RunAheadOne(t, ticket); });
}

void TrialEngine::DropAhead(const std::function<bool(const EncodeSettings&)>& keep) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& ticket : impl_->tickets)
        if (!keep || !keep(ticket->settings)) ticket->dropped = true;
    impl_->tickets.clear();
}

std::vector<EngineOutcome> TrialEngine::Run(const std::vector<EngineTrial>& trials, const std::vector<size_t>& order) {
    std::vector<EngineOutcome> outcomes(trials.size());
    if (!trials.empty()) {
        std::lock_guard lock(impl_->mutex);  // trials run ahead may be reading it
        // All trials take the first trial's maximum IDAT size, raised to at least 65535.
        impl_->maxIdat = std::max<int32_t>(65535, trials.front().settings.maxIdatSize);
    }
    // order sets the order in which trials are claimed; each outcome lands at its trial's own
    // index.
    ParallelFor(impl_->pool, order.size(), [&](size_t k) { outcomes[order[k]] = impl_->RunOne(trials[order[k]]); });
    return outcomes;
}

EncodedPng TrialEngine::BestFile() {
    Impl& m = *impl_;
    // Run-ahead work stops first, so nothing else deflates or changes the best while the file is
    // built.
    m.StopAhead();
    EncodedPng file;
    if (!m.bestJob) return file;
    if (!m.bestJob->stream) {
        // Its stream was dropped when another trial led; deflated again, without a bound.
        auto stream = std::make_shared<std::vector<uint8_t>>();
        uint64_t unused = 0;
        std::vector<std::pair<int, uint64_t>> finished;
        // With finished emptied, RuledOut is false for every size, so this deflate cannot be
        // abandoned; the list is put back afterwards.
        std::swap(finished, m.finished);
        uint32_t fingerprint = 0;
        // DataFor finds the existing id, because the best trial's choice was stored when it ran.
        const int id = m.DataFor(m.bestSettings, fingerprint);
        m.Deflate(*m.data[size_t(id)], m.bestSettings, m.bestSeq, *stream, unused);
        std::swap(finished, m.finished);
        m.bestJob->stream = std::move(stream);
    }
    PngImage& png = m.png;
    // The framing splits the stream by the same maxIdat that FileSizeOf counted chunks with.
    png.SetMaxIdatSize(m.maxIdat);
    file.bytes = pngenc::FrameImageData(png, *m.bestJob->stream);
    file.idatSize = m.bestJob->idatSize;
    uint32_t fingerprint = 0;
    m.DataFor(m.bestSettings, fingerprint);
    file.fingerprint = fingerprint;
    return file;
}

int TrialEngine::BestSeq() const { return impl_->bestSeq; }

std::optional<uint64_t> MeasureEncodedSize(const OutputImage& image, const EncodeSettings& settings,
                                           const std::function<uint64_t()>& limit) {
    PngImage png = MakeEncoderImage(image, settings);
    const uint64_t base = pngenc::FrameImageData(png, {}).size();
    const uint64_t idat = uint64_t(png.MaxIdatSize);
    // Uses the same size formula as FileSizeOf, with the settings' own maximum IDAT size.
    auto fileSize = [&](uint64_t stream) { return base + stream + 12 * ((stream + idat - 1) / idat); };

    pngenc::ChooserSettings cs;
    cs.FilterSet = png.FilterSet;
    cs.Heuristic = png.Heuristic;
    cs.CompressionLevel = png.CompressionLevel;
    cs.WindowBits = png.WindowBits;
    cs.MemoryLevel = png.MemoryLevel;
    cs.Strategy = png.Strategy;
    const uint32_t w = png.Width(), h = png.Height();
    const size_t fullRow = (size_t(w) * png.Channels() * png.BitDepth() + 7) / 8;
    // Unlike the engine's table, this chooser uses the settings' own filter set and heuristic and
    // picks each row's filter as the rows stream past.
    pngenc::RowFilterChooser chooser(cs, fullRow, std::max(1u, png.Channels() * png.BitDepth() / 8));

    DeflateStream stream(png.CompressionLevel, png.WindowBits, png.MemoryLevel, png.Strategy);
    z_stream& z = stream.z;
    // Only its size is wanted: the output lands in one buffer per thread, overwritten as it goes
    // and never read, so never cleared either.
    constexpr size_t kSink = size_t(64) << 10;
    thread_local const std::unique_ptr<uint8_t[]> sink(new uint8_t[kSink]);
    auto run = [&](int flush) {
        for (;;) {
            if (z.avail_out == 0) {
                z.next_out = sink.get();
                z.avail_out = uInt(kSink);
            }
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_END) return;
            if (rc != Z_OK && !(rc == Z_BUF_ERROR && flush == Z_FINISH)) throw PngError("PNG: deflate failed");
            // Under Z_NO_FLUSH the loop ends once the row is consumed. Under Z_FINISH it ends only
            // at Z_STREAM_END; a Z_BUF_ERROR there only asks for the sink to be reused.
            if (flush == Z_NO_FLUSH && z.avail_in == 0) return;
        }
    };
    // With avail_out at 0, the first round points next_out at the sink.
    z.avail_out = 0;
    const bool interlaced = png.Interlace == 1;
    size_t sinceCheck = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const pngenc::PassInfo info = interlaced ? pngenc::kAdam7[pass] : pngenc::PassInfo{0, 0, 1, 1};
        const auto [pw, ph] = pngenc::PassSize(info, w, h);
        if (pw == 0 || ph == 0) continue;
        const size_t n = (size_t(pw) * png.Channels() * png.BitDepth() + 7) / 8;
        chooser.StartPass();
        for (uint32_t k = 0; k < ph; ++k) {
            pngenc::PackImageRow(png, info.y0 + k * info.dy, info.x0, info.dx, pw, chooser.RawRow(), n);
            z.next_in = const_cast<Bytef*>(chooser.Output(chooser.Choose(n)));
            z.avail_in = uInt(n + 1);
            run(Z_NO_FLUSH);
            chooser.Advance();
            sinceCheck += n + 1;
            if (sinceCheck >= (64u << 10)) {
                sinceCheck = 0;
                // limit is called anew at each check, so a smaller bound set meanwhile stops this
                // measurement sooner. nullopt means the file would reach at least the limit.
                if (fileSize(z.total_out) >= limit()) return std::nullopt;
            }
        }
    }
    run(Z_FINISH);
    return fileSize(z.total_out);
}

}  // namespace jx::quillox
