// pack.cpp - packing a game folder, with the encoding spread over worker threads.
//
// The work is a queue of (file, encoder setting) tasks taken in entry order by the workers.
// The first task of a file reads it; the last one keeps the smallest stream (ties go to the
// earlier setting in the fixed list, whichever finished first) and frees the file's bytes
// unless it travels stored. The main thread writes entries strictly in order as they become
// ready, so memory holds only the entries between the oldest unfinished one and the newest
// started.
//
// Memory: a worker takes the next task only when the memory it is charged fits the budget
// beside what is charged already, or when nothing is (so a file larger than the budget still
// goes, alone). A task is charged the encoder's need while it runs; a file its bytes and its
// best stream from its first task until the writer has written it.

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

#include "base/text.h"
#include "dosfacts/mz.h"
#include "installer/archive.h"
#include "installer/integrity.h"
#include "tools/implode/implode.h"
#include "tools/mkinst/dosfit.h"
#include "tools/mkinst/failure.h"
#include "tools/mkinst/files.h"
#include "tools/mkinst/record.h"
#include "tools/mkinst/stub.h"
#include "tools/mkinst/tree.h"

namespace {

const uint8_t NAME_FIELD_END = 0x3E; // byte 31 of every name field, as the shipped archive has it
const int PROGRESS_COLUMNS = 30;
const int PROGRESS_LINE = 78; // the bar, its figures and blanks that wipe a longer line
// The encoder's peak for each input byte (its tables of steps, the stream) with room to spare,
// measured on the optimal level; the fast one needs less.
const uint64_t ENCODER_BYTES_PER_INPUT = 12;
const uint64_t FILE_BYTES_PER_INPUT = 2;        // the file's bytes and its best stream
const uint64_t MEMORY_FLOOR = 256ull << 20;     // small files may always share this much
const uint64_t INSTALLER_FREE_CHECK = 40000000; // the free space the installer asks a drive for

struct FileJob {
    std::mutex lock;
    bool loaded = false;
    std::vector<uint8_t> data;
    uint64_t inputBytes = 0; // data's size, kept after data is freed
    unsigned pending = 0;    // tasks not yet finished
    std::vector<uint8_t> best;
    size_t bestSetting = 0;
    bool charged = false; // the file's bytes are charged to the budget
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
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytesDone{0}; // input bytes the encoders have passed, all settings
    uint64_t bytesTotal = 0;
    std::chrono::steady_clock::time_point started;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    // The memory budget; nextTask is taken under its lock.
    std::mutex budgetLock;
    std::condition_variable budgetSignal;
    size_t nextTask = 0;
    uint64_t charged = 0;
    uint64_t budget = MEMORY_FLOOR;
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
        uint64_t alone = items[i].size * (ENCODER_BYTES_PER_INPUT + FILE_BYTES_PER_INPUT);
        work->budget = std::max(work->budget, alone);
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
    if (usable) {
        ImplodeOptions setting = work->settings[task.setting];
        setting.progress = &work->bytesDone;
        stream = ImplodeEncode(job->data.data(), job->data.size(), setting);
    } else {
        work->bytesDone += item.size;
    }
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        bool better = job->best.empty() || stream.size() < job->best.size() ||
                      (stream.size() == job->best.size() && task.setting < job->bestSetting);
        if (usable && better) {
            job->best.swap(stream);
            job->bestSetting = task.setting;
        }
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

uint64_t TaskCharge(const Work& work, const Task& task, bool* chargesFile) {
    FileJob* job = work.jobs[task.item].get();
    uint64_t size = (*work.items)[task.item].size;
    *chargesFile = !job->charged;
    return size * ENCODER_BYTES_PER_INPUT + (*chargesFile ? size * FILE_BYTES_PER_INPUT : 0);
}

void Release(Work* work, uint64_t bytes) {
    {
        std::lock_guard<std::mutex> hold(work->budgetLock);
        work->charged -= bytes;
    }
    work->budgetSignal.notify_all();
}

void WorkerLoop(Work* work) {
    for (;;) {
        size_t index = 0;
        uint64_t encoderCharge = 0;
        {
            std::unique_lock<std::mutex> hold(work->budgetLock);
            for (;;) {
                if (work->stop || work->nextTask >= work->tasks.size())
                    return;
                bool chargesFile = false;
                uint64_t charge = TaskCharge(*work, work->tasks[work->nextTask], &chargesFile);
                if (work->charged == 0 || work->charged + charge <= work->budget) {
                    index = work->nextTask++;
                    work->charged += charge;
                    work->jobs[work->tasks[index].item]->charged = true;
                    encoderCharge =
                        charge - (chargesFile ? (*work->items)[work->tasks[index].item].size *
                                                    FILE_BYTES_PER_INPUT
                                              : 0);
                    break;
                }
                work->budgetSignal.wait(hold);
            }
        }
        RunTask(work, work->tasks[index]);
        Release(work, encoderCharge);
    }
}

// Stops and joins the workers however the writer leaves.
struct Workers {
    Work* work;
    std::vector<std::thread> threads;
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(work->budgetLock);
            work->stop = true;
        }
        work->budgetSignal.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
};

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

// The bar counts the bytes the encoders have passed, each file once per setting, so it moves
// through a large file too; the figures beside it are the files' bytes.
void DrawProgress(const Work& work) {
    uint64_t total = work.bytesTotal ? work.bytesTotal : 1;
    uint64_t done = std::min(work.bytesTotal ? work.bytesDone.load() : 1, total);
    int filled = static_cast<int>(done * PROGRESS_COLUMNS / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(PROGRESS_COLUMNS, '.');
    uint64_t settings = work.settings.empty() ? 1 : work.settings.size();
    std::string line = "[" + bar + "] " + std::to_string(done * 100 / total) + "%  " +
                       Megabytes(done / settings) + " of " + Megabytes(work.bytesTotal / settings) +
                       " MB";
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - work.started).count();
    // The estimate waits for a second's work or a tenth of the bytes, whichever comes first:
    // earlier it would swing wildly, and a fast pack must still say it before it is over.
    if (done > 0 && (elapsed >= 1 || done * 10 >= total)) {
        uint64_t left = static_cast<uint64_t>(elapsed * static_cast<double>(total - done) /
                                              static_cast<double>(done));
        char text[32];
        std::snprintf(text, sizeof text, "  %llu:%02llu left",
                      static_cast<unsigned long long>(left / 60),
                      static_cast<unsigned long long>(left % 60));
        line += text;
    }
    line.resize(PROGRESS_LINE, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

// Wipes the bar however the writer leaves, so that a message starts on a clean line.
struct ProgressLine {
    bool shown;
    ~ProgressLine() {
        if (!shown)
            return;
        std::fprintf(stderr, "\r%*s\r", PROGRESS_LINE, "");
        std::fflush(stderr);
    }
};

void WaitFor(Work* work, FileJob* job, bool progress) {
    std::unique_lock<std::mutex> hold(work->doneLock);
    for (;;) {
        {
            std::lock_guard<std::mutex> jobHold(job->lock);
            if (job->pending == 0)
                return;
        }
        work->doneSignal.wait_for(hold, std::chrono::milliseconds(100));
        if (progress)
            DrawProgress(*work);
    }
}

void PutWord(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The kind prefix of the name (0: none, an imploded file's path stands alone).
void WriteEntry(OutputFile* out, RecordDraft* draft, PackSummary* summary, char prefix,
                const TreeItem& item, const uint8_t* data, size_t size, uint64_t unpacked) {
    uint8_t header[PAYLOAD_HEADER_BYTES] = {};
    std::string name = (prefix ? std::string(1, prefix) : std::string()) + item.path;
    std::memcpy(header, name.data(), name.size()); // at most 30 bytes: TreeScan saw to that
    header[PAYLOAD_NAME_BYTES - 1] = NAME_FIELD_END;
    PutWord(header + 32, item.stamp.time);
    PutWord(header + 34, item.stamp.date);
    PutWord(header + 36, static_cast<uint32_t>(size));
    PutWord(header + 38, static_cast<uint32_t>(size) >> 16);
    OutputWrite(out, header, sizeof header);
    if (size != 0)
        OutputWrite(out, data, size);
    RecordNote(draft, header, data, size, unpacked);
    summary->dataOut += size;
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
        WriteEntry(out, draft, summary, ARCHIVE_DIRECTORY_PREFIX, item, nullptr, 0, 0);
        summary->directories++;
        return;
    }
    summary->files++;
    if (!job) {
        std::vector<uint8_t> data = FileRead(item.hostPath);
        summary->bytesIn += data.size();
        WriteEntry(out, draft, summary, ARCHIVE_STORED_PREFIX, item, data.data(), data.size(),
                   data.size());
        return;
    }
    if (job->failed)
        throw job->failure;
    summary->bytesIn += job->inputBytes;
    if (job->best.empty())
        WriteEntry(out, draft, summary, ARCHIVE_STORED_PREFIX, item, job->data.data(),
                   job->data.size(), job->inputBytes);
    else
        WriteEntry(out, draft, summary, 0, item, job->best.data(), job->best.size(),
                   job->inputBytes);
    std::vector<uint8_t>().swap(job->data);
    std::vector<uint8_t>().swap(job->best);
}

// A record the program cannot read would stop every installation as damaged, and a flag it
// does not know would be refused the same way: such a pair is not written.
void RefuseUnreadRecord(const PackOptions& options, const std::vector<uint8_t>& stub,
                        const RecordBytes& record) {
    if (record.front.size() < INTEGRITY_HEAD_BYTES)
        return; // no record
    IntegrityHead head;
    const uint8_t* raw = record.front.data() + record.front.size() - INTEGRITY_HEAD_BYTES;
    if (IntegrityParseHead(raw, &head) != INTEGRITY_VALID)
        return;
    StubReads reads = StubRecordReads(stub.data(), stub.size());
    uint16_t unknown = static_cast<uint16_t>(head.flags & ~reads.flags);
    if ((reads.versions >> head.version & 1) != 0 && unknown == 0)
        return;
    std::string need = (unknown & INTEGRITY_PROGRESS) != 0 || !IntegrityTableBehind(&head)
                           ? "--progress (a flag in the integrity record)"
                           : "the integrity record of " + std::to_string(head.entries) +
                                 " entries, whose table lies behind the archive";
    std::string reason = (reads.versions >> INTEGRITY_FLAGGED_VERSION & 1) == 0
                             ? "it reads integrity records of version 1 only"
                             : "it does not know that flag";
    Fail(STATUS_FAULT, options.stub + ": this DOS program cannot honour " + need + ": " + reason +
                           "; give the INSTALL.EXE that comes with this mkinst");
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

void Warn(const std::string& message) {
    std::fprintf(stderr, "mkinst: warning: %s\n", message.c_str());
}

const TreeItem* TopFile(const std::vector<TreeItem>& items, const char* upperName) {
    for (const TreeItem& item : items) {
        std::string upper = item.path;
        for (char& c : upper)
            c = TextUpperChar(c);
        if (!item.directory && upper == upperName)
            return &item;
    }
    return nullptr;
}

// What DOS will make of the sound setup, judged by its first bytes as DOS judges a program:
// empty for a whole MZ header. Without one DOS runs the file as a COM image, and whether
// its bytes are code cannot be told from them: the warning says so.
std::string SoundSetupProblem(const TreeItem& item) {
    std::vector<uint8_t> bytes = FileRead(item.hostPath);
    MzHeader header;
    if (MzParse(bytes.data(), bytes.size(), &header))
        return "";
    if (MzHasSignature(bytes.data(), bytes.size()))
        return "its MZ header is cut short, so DOS cannot load it";
    if (bytes.size() > MZ_COM_IMAGE_MOST)
        return "it starts with no MZ header and is too large for a COM image, so DOS cannot "
               "load it";
    return "it starts with no MZ header, so DOS runs its bytes as a COM image, and a file that "
           "is none may hang or crash the machine";
}

// What the installer expects of the game it carries, told before the long part of the work.
void WarnAboutTheGame(const std::vector<TreeItem>& items) {
    uint64_t unpacked = 0;
    for (const TreeItem& item : items)
        unpacked += item.size;
    if (unpacked > INSTALLER_FREE_CHECK)
        Warn("the files unpack to " + std::to_string(unpacked) +
             " bytes, more than the 40000000 the installer asks a drive for: a drive with "
             "less free space than that passes its check and fills up during the installation");
    const TreeItem* soundSetup = TopFile(items, "SETSOUND.EXE");
    std::string problem = soundSetup ? SoundSetupProblem(*soundSetup) : "";
    if (!soundSetup)
        Warn("no SETSOUND.EXE at the top of the game folder: every installation will end "
             "with the box that says the sound setup failed");
    else if (!problem.empty())
        Warn(soundSetup->display + ": " + problem +
             "; the installer runs it after unpacking and counts only exit status 148 as "
             "success (see the packager's guide)");
    if (!TopFile(items, "CONFIG.INI"))
        Warn("no CONFIG.INI at the top of the game folder: the installer will make one "
             "that holds only the CD-ROM drive and the sound setup's result");
}

} // namespace

PackSummary PackRun(const PackOptions& options) {
    RefuseOutputInsideGame(options);
    uint32_t programEnd = 0;
    std::vector<uint8_t> stub = ReadStub(options.stub, &programEnd);
    TreeRules rules;
    rules.storeGlobs = options.storeGlobs;
    rules.excludeGlobs = options.excludeGlobs;
    rules.clampStamps = options.clampStamps;
    rules.latest = options.latest;
    std::vector<TreeItem> items = TreeScan(options.gameDir, rules);
    DosFitCheckConfig(items, options.force);
    uint16_t longestDestination = DosFitDestination(items);
    WarnAboutTheGame(items);
    Work work;
    work.items = &items;
    work.settings = AllowedSettings(options);
    work.started = std::chrono::steady_clock::now();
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
                WaitFor(&work, job, options.progress);
            WriteItem(&out, &draft, items[i], job, &summary);
            if (job)
                Release(&work, items[i].size * FILE_BYTES_PER_INPUT);
        }
    }
    summary.bytesOut = out.written - PAYLOAD_OFFSET;
    summary.longestDestination = longestDestination;
    // The record goes into the filler last: it needs every entry's check.
    uint8_t flags = options.installerProgress ? INTEGRITY_PROGRESS : 0;
    RecordBytes record = RecordBuild(draft, summary.bytesOut, programEnd, flags, &summary.note);
    RefuseUnreadRecord(options, stub, record);
    if (!record.front.empty())
        OutputWriteAt(&out, PAYLOAD_OFFSET - record.front.size(), record.front.data(),
                      record.front.size());
    if (!record.behind.empty())
        OutputWrite(&out, record.behind.data(), record.behind.size());
    OutputCommit(&out);
    return summary;
}
