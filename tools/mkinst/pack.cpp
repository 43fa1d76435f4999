// pack.cpp - packing a game folder, with the encoding spread over worker threads.
//
// The work is a queue of (file, encoder setting) tasks taken in entry order by the workers.
// The first task of a file reads it; the last one keeps the smallest stream (ties go to the
// earlier setting in the fixed list) and frees the file's bytes unless it travels stored.
// The main thread writes entries strictly in order as they become ready, so memory holds
// only the entries between the oldest unfinished one and the newest started.

#include "tools/mkinst/pack.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "installer/archive.h"
#include "tools/implode/implode.h"
#include "tools/mkinst/dosfit.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/record.h"
#include "tools/mkinst/stub.h"
#include "tools/mkinst/tree.h"

namespace {

const uint8_t NAME_FIELD_END = 0x3E; // byte 31 of every name field, as the shipped archive has it
const int PROGRESS_COLUMNS = 40;

struct FileJob {
    std::mutex lock;
    bool loaded = false;
    std::vector<uint8_t> data;
    uint64_t inputBytes = 0; // data's size, kept after data is freed
    unsigned pending = 0;    // tasks not yet finished
    std::vector<uint8_t> best;
    bool failed = false;
    Failure failure;
};

struct Task {
    size_t item;
    size_t setting;
};

struct Work {
    const std::vector<TreeItem>* items;
    std::vector<ImplodeOptions> settings;
    std::vector<std::unique_ptr<FileJob>> jobs; // one per item; null when nothing to encode
    std::vector<Task> tasks;
    std::atomic<size_t> nextTask{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytesDone{0};
    uint64_t bytesTotal = 0;
    std::mutex doneLock;
    std::condition_variable doneSignal;
};

std::vector<ImplodeOptions> AllowedSettings(const PackOptions& options) {
    std::vector<ImplodeOptions> settings;
    const ImplodeLiterals literalCodings[] = {IMPLODE_PLAIN_LITERALS, IMPLODE_CODED_LITERALS};
    const uint16_t dictionaries[] = {1024, 2048, 4096};
    for (ImplodeLiterals literals : literalCodings) {
        if (options.literals != PACK_AUTO && options.literals != literals)
            continue;
        for (uint16_t dictionary : dictionaries) {
            if (options.dictionaryBytes != PACK_AUTO && options.dictionaryBytes != dictionary)
                continue;
            ImplodeOptions setting;
            setting.literals = literals;
            setting.dictionaryBytes = dictionary;
            if (options.level >= 0)
                setting.level = static_cast<ImplodeLevel>(options.level);
            settings.push_back(setting);
        }
    }
    return settings;
}

// A file needs encoding unless it must be stored, or is empty and so stored anyway (every
// stream takes at least 4 bytes).
bool NeedsEncoding(const TreeItem& item) {
    if (item.directory || item.storage == TREE_STORED)
        return false;
    return item.size != 0 || item.storage == TREE_IMPLODED;
}

void PlanWork(Work* work) {
    const std::vector<TreeItem>& items = *work->items;
    work->jobs.resize(items.size());
    for (size_t i = 0; i < items.size(); i++) {
        if (!NeedsEncoding(items[i]))
            continue;
        work->jobs[i] = std::make_unique<FileJob>();
        work->jobs[i]->pending = static_cast<unsigned>(work->settings.size());
        for (size_t s = 0; s < work->settings.size(); s++) {
            work->tasks.push_back(Task{i, s});
            work->bytesTotal += items[i].size;
        }
    }
}

// Runs one task; returns when it is done, its failure recorded in the job.
void RunTask(Work* work, const Task& task) {
    FileJob* job = work->jobs[task.item].get();
    const TreeItem& item = (*work->items)[task.item];
    std::vector<uint8_t> stream;
    bool usable = true;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        if (!job->loaded && !job->failed) {
            try {
                job->data = FileRead(item.hostPath);
                job->inputBytes = job->data.size();
                job->loaded = true;
            } catch (const Failure& failure) {
                job->failed = true;
                job->failure = failure;
            }
        }
        usable = job->loaded;
    }
    // The bytes do not change once loaded, so the encoders share them without the lock.
    if (usable)
        stream = ImplodeEncode(job->data.data(), job->data.size(), work->settings[task.setting]);
    work->bytesDone += item.size;
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        if (usable && (job->best.empty() || stream.size() < job->best.size()))
            job->best.swap(stream);
        finished = --job->pending == 0;
        if (finished && job->loaded) {
            bool stored = item.storage != TREE_IMPLODED && job->best.size() >= job->data.size();
            if (stored)
                std::vector<uint8_t>().swap(job->best);
            else
                std::vector<uint8_t>().swap(job->data);
        }
    }
    if (finished) {
        std::lock_guard<std::mutex> hold(work->doneLock);
        work->doneSignal.notify_all();
    }
}

void WorkerLoop(Work* work) {
    while (!work->stop) {
        size_t index = work->nextTask++;
        if (index >= work->tasks.size())
            return;
        RunTask(work, work->tasks[index]);
    }
}

// Stops and joins the workers however the writer leaves.
struct Workers {
    Work* work;
    std::vector<std::thread> threads;
    ~Workers() {
        work->stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }
};

void DrawProgress(const Work& work, size_t written, size_t entries) {
    uint64_t total = work.bytesTotal ? work.bytesTotal : 1;
    uint64_t done = work.bytesTotal ? work.bytesDone.load() : 1;
    int filled = static_cast<int>(done * PROGRESS_COLUMNS / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(PROGRESS_COLUMNS, '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu entries", bar.c_str(),
                 static_cast<int>(done * 100 / total), written, entries);
    std::fflush(stderr);
}

// Wipes the bar however the writer leaves, so that a message starts on a clean line.
struct ProgressLine {
    bool shown;
    ~ProgressLine() {
        if (!shown)
            return;
        std::fprintf(stderr, "\r%*s\r", PROGRESS_COLUMNS + 40, "");
        std::fflush(stderr);
    }
};

void WaitFor(Work* work, FileJob* job, bool progress, size_t written) {
    std::unique_lock<std::mutex> hold(work->doneLock);
    for (;;) {
        {
            std::lock_guard<std::mutex> jobHold(job->lock);
            if (job->pending == 0)
                return;
        }
        work->doneSignal.wait_for(hold, std::chrono::milliseconds(100));
        if (progress)
            DrawProgress(*work, written, work->items->size());
    }
}

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void WriteEntry(OutputFile* out, RecordDraft* draft, const char* prefix, const TreeItem& item,
                const uint8_t* data, size_t size, uint64_t unpacked) {
    uint8_t header[PAYLOAD_HEADER_BYTES] = {};
    std::string name = prefix + item.path;
    std::memcpy(header, name.data(), name.size()); // at most 30 bytes: TreeScan saw to that
    header[PAYLOAD_NAME_BYTES - 1] = NAME_FIELD_END;
    PutWord(header + 32, item.stamp.time);
    PutWord(header + 34, item.stamp.date);
    PutWord(header + 36, static_cast<uint32_t>(size));
    PutWord(header + 38, static_cast<uint32_t>(size) >> 16);
    OutputWrite(out, header, sizeof header);
    if (size != 0)
        OutputWrite(out, data, size);
    RecordNote(draft, header, data, size, item.path, unpacked);
}

// The program padded to 65536 bytes; *programEnd gets where its own bytes end.
std::vector<uint8_t> ReadStub(const std::string& path, uint32_t* programEnd) {
    std::vector<uint8_t> stub;
    try {
        stub = FileRead(path);
    } catch (const Failure& failure) {
        Fail(failure.status, "the DOS program: " + failure.message);
    }
    std::string problem = StubProblem(stub.data(), stub.size());
    if (!problem.empty())
        Fail(STATUS_FAULT, path + ": " + problem);
    if (stub.size() > PAYLOAD_OFFSET)
        Fail(STATUS_FAULT, path + ": the program file is " + std::to_string(stub.size()) +
                               " bytes long, more than the 65536 in front of the archive");
    uint32_t load = StubLoadBytes(stub.data(), stub.size());
    *programEnd = std::max(load, static_cast<uint32_t>(stub.size()));
    stub.resize(PAYLOAD_OFFSET, 0);
    return stub;
}

void WriteItem(OutputFile* out, RecordDraft* draft, const TreeItem& item, FileJob* job,
               PackSummary* summary) {
    if (item.directory) {
        WriteEntry(out, draft, "$", item, nullptr, 0, 0);
        summary->directories++;
        return;
    }
    summary->files++;
    if (!job) {
        std::vector<uint8_t> data = FileRead(item.hostPath);
        summary->bytesIn += data.size();
        WriteEntry(out, draft, "*", item, data.data(), data.size(), data.size());
        return;
    }
    if (job->failed)
        throw job->failure;
    summary->bytesIn += job->inputBytes;
    if (job->best.empty())
        WriteEntry(out, draft, "*", item, job->data.data(), job->data.size(), job->inputBytes);
    else
        WriteEntry(out, draft, "", item, job->best.data(), job->best.size(), job->inputBytes);
    std::vector<uint8_t>().swap(job->data);
    std::vector<uint8_t>().swap(job->best);
}

// An installer written into the folder it packs would be packed into its successor.
void RefuseOutputInsideGame(const PackOptions& options) {
    std::error_code error;
    std::filesystem::path game = std::filesystem::canonical(options.gameDir, error);
    if (error)
        return; // TreeScan reports the folder
    std::filesystem::path out = std::filesystem::weakly_canonical(options.output, error);
    if (error)
        return;
    for (std::filesystem::path up = out.parent_path(); !up.empty(); up = up.parent_path()) {
        if (up == game)
            Fail(STATUS_USAGE, options.output +
                                   ": the installer may not lie inside the game "
                                   "folder " +
                                   options.gameDir);
        if (up == up.root_path())
            break;
    }
}

} // namespace

PackSummary PackRun(const PackOptions& options) {
    RefuseOutputInsideGame(options);
    uint32_t programEnd = 0;
    std::vector<uint8_t> stub = ReadStub(options.stub, &programEnd);
    std::vector<TreeItem> items = TreeScan(options.gameDir, options.storeGlobs);
    DosFitWarnConfig(items);
    uint16_t longestDestination = DosFitDestination(items);
    Work work;
    work.items = &items;
    work.settings = AllowedSettings(options);
    PlanWork(&work);

    OutputFile out;
    OutputOpen(&out, options.output);
    OutputWrite(&out, stub.data(), stub.size());

    unsigned threads = options.jobs ? options.jobs : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(work.tasks.size())));
    PackSummary summary;
    RecordDraft draft;
    {
        ProgressLine progressLine{options.progress};
        Workers workers{&work, {}};
        for (unsigned i = 0; i < threads && !work.tasks.empty(); i++)
            workers.threads.emplace_back(WorkerLoop, &work);
        for (size_t i = 0; i < items.size(); i++) {
            FileJob* job = work.jobs[i].get();
            if (job)
                WaitFor(&work, job, options.progress, i);
            WriteItem(&out, &draft, items[i], job, &summary);
        }
    }
    summary.bytesOut = out.written - PAYLOAD_OFFSET;
    summary.longestDestination = longestDestination;
    // The record goes into the filler last: it needs every entry's check.
    std::vector<uint8_t> record = RecordBuild(draft, summary.bytesOut, programEnd, &summary.note);
    if (!record.empty())
        OutputWriteAt(&out, PAYLOAD_OFFSET - record.size(), record.data(), record.size());
    OutputCommit(&out);
    return summary;
}
