/*
 * Keeps the parsed cards of every card file in one binary cache file and reads them back in
 * parallel; also reads and writes a smaller card-marks file. The cache starts with an 8-byte
 * magic, a version, a file count and a run count. A table of each run's start offset follows, then
 * runs of up to 1024 files, each file being its marks (path, size, stamps, inode, digest, skipped
 * flag) followed by its body (people, then groups). Writer lays numbers down raw in host layout;
 * its counting mode lets writeCache compute the run offsets before writing. Reader checks every
 * read against the end and latches failure. saveUpdated reuses the bytes of unchanged bodies from
 * the existing cache.
 */
#include "platform/contacts/CardCache.h"

#include "platform/contacts/Workers.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace contacts {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'C', 'A', 'R', 'D', 'S', '\n'};
// A cache carrying any other version is not read: load() logs it and every card is read again.
constexpr std::uint32_t kVersion = 5;
// Files per run (see CardCache).
constexpr std::uint32_t kRunFiles = 1024;

// Numbers are copied raw, with the host's sizes and byte order, so the file is only meant to be
// read back by the same layout of Reader.
class Writer {
public:
    // Only counts the bytes it would write.
    bool counting = false;
    std::uint64_t counted = 0;

    // Only arithmetic types may be written raw; anything else must go through text() or raw().
    template <class T> void number(T value) {
        static_assert(std::is_arithmetic_v<T>);
        if (counting)
            counted += sizeof(T);
        else
            std::memcpy(room(sizeof(T)), &value, sizeof(T));
    }
    // A text is a 32-bit length followed by its bytes, with no terminator; Reader::textView reads
    // it back the same way.
    void text(std::string_view s) {
        number<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    void raw(const void* bytes, std::size_t size) {
        if (counting)
            counted += size;
        else if (size)
            std::memcpy(room(size), bytes, size);
    }
    // The bytes written.
    std::string_view bytes() const { return {out_.data(), used_}; }
    // Keeps the buffer's size, so one Writer can be reused run after run without growing again.
    void clear() { used_ = 0; }

private:
    // Room for `size` more bytes, taken: the buffer grows by doubling, and
    // each piece is copied in place (no append's checks per number).
    char* room(std::size_t size) {
        // For example, an empty buffer asked for 8 bytes grows to max(0, 0 + 8 + 4096) = 4104. At
        // 4104 used and 8 more needed, it grows to max(8208, 4216) = 8208. A resize may move the
        // buffer, so no earlier room pointer stays valid.
        if (out_.size() - used_ < size)
            out_.resize(std::max(out_.size() * 2, used_ + size + 4096));
        char* at = out_.data() + used_;
        used_ += size;
        return at;
    }
    std::string out_;
    std::size_t used_ = 0;
};

// Reads what Writer wrote; any read past the end or implausible size marks
// the whole cache bad.
class Reader {
public:
    // ok_ only ever goes from true to false. number() does not look at ok_, so reads after a
    // failure may still return values; callers check ok() before trusting any result.
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    void fail() { ok_ = false; }
    const std::uint8_t* position() const { return p_; }
    // Passes over `n` bytes.
    void skip(std::size_t n) {
        // A skip past the end fails the reader and leaves the position unchanged.
        if (static_cast<std::size_t>(end_ - p_) < n)
            ok_ = false;
        else
            p_ += n;
    }

    template <class T> T number() {
        T value{};
        if (static_cast<std::size_t>(end_ - p_) < sizeof(T)) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, p_, sizeof(T));
        p_ += sizeof(T);
        return value;
    }
    std::string text() { return std::string(textView()); }
    // The text in the bytes read (valid while they are).
    std::string_view textView() {
        const auto n = number<std::uint32_t>();
        if (!ok_ || static_cast<std::size_t>(end_ - p_) < n) {
            ok_ = false;
            return {};
        }
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    // A count of items of at least `minimumBytes` each that fits the rest.
    std::uint32_t count(std::size_t minimumBytes) {
        const auto n = number<std::uint32_t>();
        // The count is bounded by what is left before anything is reserved. For example, with 100
        // bytes left and minimumBytes 40 at most 2 items fit, so a count of 3 fails the reader.
        if (!ok_ || n > static_cast<std::size_t>(end_ - p_) / std::max<std::size_t>(minimumBytes, 1)) {
            ok_ = false;
            return 0;
        }
        return n;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

// The layout is uid, four 64-bit numbers, two flag bytes, then the values text: at least 4 + 32 +
// 2 + 4 = 42 bytes. readFile's count(40) and skipBody rely on this order.
void writePerson(Writer& w, const Person& person) {
    const CardLocation& at = person.location();
    w.text(person.uid());
    w.number<std::uint64_t>(at.begin);
    w.number<std::uint64_t>(at.end);
    w.number<std::uint64_t>(at.index);
    w.number<std::uint64_t>(at.digest);
    w.number<std::uint8_t>(at.utf16 ? 1 : 0);
    w.number<std::uint8_t>(person.hasImageData() ? 1 : 0);
    // The values as the person keeps them (see PersonValues).
    w.text(person.values().bytes());
}

// Every person of a file shares the file's path. Offsets are stored as 64-bit but held as 32-bit,
// so a larger one fails the reader.
std::shared_ptr<Person> readPerson(Reader& r, const SharedText& path) {
    std::string uid = r.text();
    CardLocation at;
    at.path = path;
    const std::uint64_t begin = r.number<std::uint64_t>();
    const std::uint64_t end = r.number<std::uint64_t>();
    const std::uint64_t index = r.number<std::uint64_t>();
    if (std::max({begin, end, index}) > UINT32_MAX)
        r.fail();
    at.begin = static_cast<std::uint32_t>(begin);
    at.end = static_cast<std::uint32_t>(end);
    at.index = static_cast<std::uint32_t>(index);
    at.digest = r.number<std::uint64_t>();
    at.utf16 = r.number<std::uint8_t>() != 0;
    const bool photo = r.number<std::uint8_t>() != 0;
    // The optional is only dereferenced after r.ok() holds, and a failed decode has already failed
    // the reader.
    std::optional<PersonValues> values = PersonValues::fromBytes(r.textView());
    if (!values)
        r.fail();
    // An entry whose end precedes its begin returns null without failing the reader; readFile then
    // leaves that person out and goes on.
    if (!r.ok() || at.end < at.begin)
        return nullptr;
    auto person =
        std::make_shared<Person>(Person::fromStoredValues(std::move(*values), std::move(uid), photo));
    person->setCardLocation(std::move(at));
    return person;
}

// A card file's marks: its path, size, stamp, digest and whether it was skipped.
void writeMarks(Writer& w, const CardFile& file) {
    w.text(file.path.view());
    w.number<std::uint64_t>(file.size);
    w.number<std::int64_t>(file.stamp.modified);
    w.number<std::int64_t>(file.stamp.changed);
    w.number<std::uint64_t>(file.stamp.inode);
    w.number<std::uint64_t>(file.digest);
    w.number<std::uint8_t>(file.skipped ? 1 : 0);
}

std::shared_ptr<CardFile> readMarks(Reader& r) {
    auto file = makeCardFile(r.textView());
    file->size = r.number<std::uint64_t>();
    file->stamp.modified = r.number<std::int64_t>();
    file->stamp.changed = r.number<std::int64_t>();
    file->stamp.inode = r.number<std::uint64_t>();
    file->digest = r.number<std::uint64_t>();
    file->skipped = r.number<std::uint8_t>() != 0;
    return file;
}

// One file of the cache: its marks, then its people and groups.
std::shared_ptr<CardFile> readFile(Reader& r) {
    auto file = readMarks(r);
    const auto& path = file->path;
    // Reading stops at the first failure. The file is still returned, and the caller decides by
    // r.ok() whether the read can be trusted.
    const std::uint32_t people = r.count(40);
    file->people.reserve(people);
    for (std::uint32_t k = 0; k < people && r.ok(); ++k)
        if (auto person = readPerson(r, path))
            file->people.push_back(std::move(person));
    const std::uint32_t groups = r.count(12);
    for (std::uint32_t k = 0; k < groups && r.ok(); ++k) {
        GroupCard group;
        group.uid = r.text();
        group.name = r.text();
        group.index = r.number<std::uint64_t>();
        const std::uint32_t members = r.count(4);
        for (std::uint32_t m = 0; m < members && r.ok(); ++m)
            group.memberUIDs.push_back(r.text());
        file->groups.push_back(std::move(group));
    }
    return file;
}

// Reads `size` bytes at `offset` of the open file into `bytes`; false when
// they can't be read whole.
bool readAt(int fd, std::uint64_t offset, std::size_t size, std::string& bytes) {
    // The string is resized to exactly `size`, so a buffer reused across runs holds only this
    // read.
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried. End of file before `size` bytes gives a zero
        // read, and that is a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

CardCache::CardCache(std::filesystem::path file) : file_(std::move(file)) {}

CardFiles CardCache::load(unsigned threads) const {
    CardFiles files;
    // Every failure below returns empty CardFiles, which makes the caller read every card again.
    if (!fnd::FileManager::exists(file_))
        return files;
    // Read a run at a time, each into its reader's buffer: the people are
    // made as the runs are read, never beside the whole file (tens of
    // megabytes, while a reading in the middle of a sync holds much else).
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: the card cache can't be read (",
                       std::strerror(errno), "); every card is read");
        if (fd >= 0)
            ::close(fd);
        return files;
    }
    // From here on the descriptor is closed on every return by this guard's destructor.
    const struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The header is the magic, then the version, file count and run count: 8 + 12 = 20 bytes.
    constexpr std::size_t kHeadBytes = sizeof kMagic + 3 * sizeof(std::uint32_t);
    std::string head;
    if (size < kHeadBytes || !readAt(fd, 0, kHeadBytes, head) ||
        std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
        fnd::log(fnd::LogLevel::Info, "Contacts: the card cache is of another version; every card is read");
        return files;
    }
    Reader r(reinterpret_cast<const std::uint8_t*>(head.data()) + sizeof kMagic, kHeadBytes - sizeof kMagic);
    if (r.number<std::uint32_t>() != kVersion) {
        fnd::log(fnd::LogLevel::Info, "Contacts: the card cache is of another version; every card is read");
        return files;
    }
    auto damaged = [] {
        fnd::log(fnd::LogLevel::Warning, "Contacts: the card cache is damaged; every card is read");
        return CardFiles();
    };
    // The runs: where each begins (the next one's start, or the end, ends it).
    const std::uint32_t fileCount = r.number<std::uint32_t>();
    const std::uint32_t runCount = r.number<std::uint32_t>();
    // The run count is bounded by the file size before the offset table is allocated, and it must
    // be the file count divided by 1024 rounded up. For example, 2500 files need 3 runs and 0
    // files need 0 runs.
    if (!r.ok() || runCount > (size - kHeadBytes) / 12 || runCount != (fileCount + kRunFiles - 1) / kRunFiles)
        return damaged();
    std::string table;
    if (!readAt(fd, kHeadBytes, 8ull * runCount, table))
        return damaged();
    // The extra last bound is the file size, so the last run ends where the file ends.
    std::vector<std::uint64_t> bounds(runCount + 1, size);
    Reader t(reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
    for (std::uint32_t i = 0; i < runCount; ++i)
        bounds[i] = t.number<std::uint64_t>();
    if (!t.ok())
        return damaged();
    // The runs follow the table, each after the one before.
    const std::uint64_t recordsBegin = kHeadBytes + 8ull * runCount;
    // The first run must start right after the table, and without runs the file must end at the
    // table. Together with the ordering check below, this makes the runs tile the file exactly.
    if (runCount > 0 && bounds[0] != recordsBegin)
        return damaged();
    if (runCount == 0 && size != recordsBegin)
        return damaged();
    for (std::uint32_t i = 0; i < runCount; ++i)
        if (bounds[i + 1] < bounds[i] || bounds[i + 1] > size)
            return damaged();

    // Each run's files are stored at that run's index, so the order stays as written whichever
    // thread reads it. `next` hands each run to exactly one worker, and `bad` stops the others
    // early. pread uses explicit offsets, so the workers can share one descriptor.
    std::vector<std::vector<std::shared_ptr<CardFile>>> runs(runCount);
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> bad{false};
    auto worker = [&](bool) {
        std::string bytes;
        for (std::uint32_t i; (i = next.fetch_add(1)) < runCount && !bad;) {
            if (!readAt(fd, bounds[i], static_cast<std::size_t>(bounds[i + 1] - bounds[i]), bytes)) {
                bad = true;
                break;
            }
            Reader run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            // Only the last run may be short. For example, with 2500 files runs 0 and 1 hold 1024
            // files each and run 2 holds 2500 − 2048 = 452.
            const std::uint32_t count = i + 1 < runCount ? kRunFiles : fileCount - i * kRunFiles;
            runs[i].reserve(count);
            for (std::uint32_t k = 0; k < count && run.ok(); ++k)
                runs[i].push_back(readFile(run));
            // A run must be used up exactly; leftover bytes mean the offsets and contents
            // disagree.
            if (!run.ok() || !run.atEnd())
                bad = true;
        }
    };
    // The worker count is clamped to between 1 and the number of runs. With no runs, the single
    // worker finds nothing to do.
    runOnThreads(std::max(1u, std::min<unsigned>(threads, runCount)), worker);
    if (bad)
        return damaged();
    CardFiles::Files all;
    all.reserve(fileCount);
    for (auto& run : runs)
        for (auto& file : run)
            all.push_back(std::move(file));
    files = CardFiles(std::move(all));
    // Saved in path order, one file to a path.
    if (files.size() != fileCount)
        return damaged();
    return files;
}

namespace {

// A file's people and groups, as the cache keeps them after its marks.
void writeBody(Writer& w, const CardFile& file) {
    w.number<std::uint32_t>(static_cast<std::uint32_t>(file.people.size()));
    for (const auto& person : file.people)
        writePerson(w, *person);
    w.number<std::uint32_t>(static_cast<std::uint32_t>(file.groups.size()));
    for (const auto& group : file.groups) {
        w.text(group.uid);
        w.text(group.name);
        w.number<std::uint64_t>(group.index);
        w.number<std::uint32_t>(static_cast<std::uint32_t>(group.memberUIDs.size()));
        for (const auto& member : group.memberUIDs)
            w.text(member);
    }
}

// Passes over a file's people and groups as readFile reads them, checking
// only that they fit.
void skipBody(Reader& r) {
    const std::uint32_t people = r.count(40);
    for (std::uint32_t k = 0; k < people && r.ok(); ++k) {
        r.textView();
        // The four 64-bit positions and digest plus the two flag bytes that writePerson writes;
        // the size must change together with that layout.
        r.skip(4 * sizeof(std::uint64_t) + 2);
        r.textView();
    }
    const std::uint32_t groups = r.count(12);
    for (std::uint32_t k = 0; k < groups && r.ok(); ++k) {
        r.textView();
        r.textView();
        r.skip(sizeof(std::uint64_t));
        const std::uint32_t members = r.count(4);
        for (std::uint32_t m = 0; m < members && r.ok(); ++m)
            r.textView();
    }
}

// Writes a cache of `fileCount` files, `writeFile` writing the i-th one
// (its marks, people and groups). The runs' offsets lead the file: the
// runs are counted first, then the file is written a run at a time, so
// that the cache of a first read of tens of thousands of people (tens of
// megabytes) is never whole in memory.
bool writeCache(const std::filesystem::path& path, std::uint32_t fileCount,
                const std::function<void(Writer&, std::uint32_t)>& writeFile) {
    // The offset pass calls writeFile once for every file and the writing pass calls it again, so
    // it has to produce identical bytes both times or the offset table will not match the runs.
    const std::uint32_t runCount = (fileCount + kRunFiles - 1) / kRunFiles;
    const auto writeRun = [&](Writer& w, std::uint32_t run) {
        for (std::uint32_t i = run * kRunFiles; i < std::min(fileCount, (run + 1) * kRunFiles); ++i)
            writeFile(w, i);
    };
    Writer head;
    head.raw(kMagic, sizeof kMagic);
    head.number<std::uint32_t>(kVersion);
    head.number<std::uint32_t>(fileCount);
    head.number<std::uint32_t>(runCount);
    // For example, with 2 runs the first one starts at 20 + 16 = 36 bytes, and each later one
    // starts at the previous offset plus the counted size of the run before it.
    std::uint64_t offset = head.bytes().size() + 8ull * runCount;
    for (std::uint32_t run = 0; run < runCount; ++run) {
        head.number<std::uint64_t>(offset);
        Writer count;
        count.counting = true;
        writeRun(count, run);
        offset += count.counted;
    }
    const fnd::Status written =
        fnd::FileManager::atomicWriteStream(path, [&](const fnd::FileManager::ByteSink& sink) {
            const auto put = [&sink](std::string_view bytes) {
                return sink(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            };
            // A failed write is the file's error.
            bool ok = put(head.bytes());
            Writer w;
            for (std::uint32_t run = 0; ok && run < runCount; ++run) {
                // Clearing keeps the buffer, so at most one run's bytes are in memory at a time.
                w.clear();
                writeRun(w, run);
                ok = put(w.bytes());
            }
            return fnd::Status();
        });
    if (!written) {
        fnd::logValues(fnd::LogLevel::Warning,
                       "Contacts: the card cache is not written: ", written.error().localizedDescription());
        return false;
    }
    return true;
}

// Reads a file's marks as readMarks does, and whether they are the file's.
bool markedAs(Reader& r, const CardFile& file) {
    const bool path = r.textView() == file.path.view();
    const bool size = r.number<std::uint64_t>() == file.size;
    const bool modified = r.number<std::int64_t>() == file.stamp.modified;
    const bool changed = r.number<std::int64_t>() == file.stamp.changed;
    const bool inode = r.number<std::uint64_t>() == file.stamp.inode;
    const bool digest = r.number<std::uint64_t>() == file.digest;
    const bool skipped = (r.number<std::uint8_t>() != 0) == file.skipped;
    return r.ok() && path && size && modified && changed && inode && digest && skipped;
}

} // namespace

bool CardCache::save(const CardFiles& files) const {
    return writeCache(file_, static_cast<std::uint32_t>(files.size()), [&files](Writer& w, std::uint32_t i) {
        writeMarks(w, *files[i]);
        writeBody(w, *files[i]);
    });
}

bool CardCache::saveUpdated(const std::string& state, const CardFiles& before, const CardFiles& after,
                            const std::vector<std::size_t>& from) const {
    auto refused = [](const char* why) {
        fnd::logValues(fnd::LogLevel::Info, "Contacts: the card cache is not updated in place: ", why);
        return false;
    };
    // `state` must be the string fileState gave for the cache that `before` was loaded from.
    // from[i] is the index in `before` whose stored body file i of `after` reuses, or npos when
    // that body is written anew.
    if (state.empty() || this->state() != state || from.size() != after.size())
        return refused("it changed");
    auto data = fnd::FileManager::readFile(file_);
    // Each save renames a new file into place: the same state after the
    // reading, the bytes read are those of that state.
    if (!data || this->state() != state)
        return refused("it can't be read");
    // Where each file's people and groups are: the file's marks checked
    // against `before` on the way (the cache holds those files, in order).
    Reader r(data->data(), data->size());
    r.skip(sizeof kMagic);
    const bool sameVersion = r.number<std::uint32_t>() == kVersion;
    const std::uint32_t fileCount = r.number<std::uint32_t>();
    // The run count is bounded by the bytes left before the offset table is skipped.
    const std::uint32_t runCount = r.count(12);
    if (!r.ok() || std::memcmp(data->data(), kMagic, sizeof kMagic) != 0 || !sameVersion ||
        fileCount != before.size() || runCount != (fileCount + kRunFiles - 1) / kRunFiles)
        return refused("it holds other files");
    r.skip(8ull * runCount);
    // The recorded bodies point into `data`, which lives until writeCache returns, so their bytes
    // can be copied straight into the new cache.
    std::vector<std::pair<const std::uint8_t*, std::size_t>> bodies(fileCount);
    for (std::uint32_t i = 0; i < fileCount && r.ok(); ++i) {
        if (!markedAs(r, *before[i]))
            return refused("it holds other files");
        const std::uint8_t* begin = r.position();
        skipBody(r);
        bodies[i] = {begin, static_cast<std::size_t>(r.position() - begin)};
    }
    if (!r.ok() || !r.atEnd())
        return refused("it is damaged");
    // Every reused index must name a file the old cache actually holds.
    for (std::size_t place : from)
        if (place != std::string::npos && place >= fileCount)
            return refused("it holds other files");
    return writeCache(file_, static_cast<std::uint32_t>(after.size()), [&](Writer& w, std::uint32_t i) {
        writeMarks(w, *after[i]);
        if (from[i] == std::string::npos)
            writeBody(w, *after[i]);
        else
            w.raw(bodies[from[i]].first, bodies[from[i]].second);
    });
}

namespace {
constexpr char kMarksMagic[8] = {'M', 'V', 'M', 'A', 'R', 'K', 'S', '\n'};
// 2: the names written family name first with their person's record id,
// and every person's marks (see MarkedPerson) after the files.
constexpr std::uint32_t kMarksVersion = kCardMarksVersion;
// Matches one person's fields as saveCardMarks writes them: two record ids, a 32-bit file index
// and four 64-bit values.
constexpr std::size_t kMarkedPersonBytes = 2 * sizeof(RecordID) + 4 + 4 * 8;
} // namespace

// The whole file is built in memory and then written atomically. A version below 2 leaves out the
// person ids of the names and the marked people, so the older layout can still be written.
bool saveCardMarks(const std::filesystem::path& file, const CardMarks& marks, std::uint32_t version) {
    Writer w;
    w.raw(kMarksMagic, sizeof kMarksMagic);
    w.number<std::uint32_t>(version);
    w.text(marks.cacheState);
    w.text(marks.idsState);
    w.number<std::uint32_t>(static_cast<std::uint32_t>(marks.sources.size()));
    for (const auto& [spec, recordID] : marks.sources) {
        // The record id is written before the source's fields, in the same order in which
        // loadCardMarks reads them.
        w.number<RecordID>(recordID);
        w.text(spec.key);
        w.text(spec.path.native());
        w.text(spec.place);
        w.number<std::uint8_t>(spec.singleFile ? 1 : 0);
        w.number<std::uint8_t>(spec.name ? 1 : 0);
        w.text(spec.name.value_or(""));
        w.number<std::int32_t>(spec.type);
        w.number<std::uint8_t>(spec.readOnly ? 1 : 0);
    }
    w.number<std::uint32_t>(static_cast<std::uint32_t>(marks.groups.size()));
    for (const Group& group : marks.groups) {
        w.number<RecordID>(group.recordID);
        w.number<RecordID>(group.sourceID);
        w.text(group.name);
        w.text(group.uid);
        w.number<std::uint32_t>(static_cast<std::uint32_t>(group.members.size()));
        for (const RecordID member : group.members)
            w.number<RecordID>(member);
    }
    w.number<std::uint32_t>(static_cast<std::uint32_t>(marks.namesAsWritten.size()));
    for (const NameAsWritten& name : marks.namesAsWritten) {
        if (version >= 2)
            w.number<RecordID>(name.person);
        w.text(name.names);
        w.text(name.written);
    }
    w.number<std::uint64_t>(marks.people);
    w.number<std::uint64_t>(marks.peopleDigest);
    w.number<std::uint32_t>(static_cast<std::uint32_t>(marks.files.size()));
    for (const auto& cardFile : marks.files)
        writeMarks(w, *cardFile);
    if (version >= 2) {
        w.number<std::uint32_t>(static_cast<std::uint32_t>(marks.marked.size()));
        for (const MarkedPerson& person : marks.marked) {
            w.number<RecordID>(person.recordID);
            w.number<std::uint32_t>(person.file);
            w.number<RecordID>(person.sourceID);
            w.number<std::uint64_t>(person.identity);
            w.number<std::uint64_t>(person.ownIdentity);
            w.number<std::uint64_t>(person.uid);
            w.number<std::uint64_t>(person.term);
        }
    }
    if (fnd::Status written = fnd::FileManager::atomicWrite(file, w.bytes()); !written) {
        fnd::logValues(fnd::LogLevel::Warning,
                       "Contacts: the card marks are not written: ", written.error().localizedDescription());
        return false;
    }
    return true;
}

std::optional<CardMarks> loadCardMarks(const std::filesystem::path& file) {
    auto data = fnd::FileManager::readFile(file);
    if (!data)
        return std::nullopt;
    Reader r(data->data(), data->size());
    char magic[sizeof kMarksMagic];
    for (char& c : magic)
        c = static_cast<char>(r.number<std::uint8_t>());
    // Marks of the first version are read as they are, without the people's.
    const std::uint32_t version = r.number<std::uint32_t>();
    // Versions from 1 up to the current one are accepted; the version-dependent parts below are
    // read only when present.
    if (!r.ok() || std::memcmp(magic, kMarksMagic, sizeof kMarksMagic) != 0 || version < 1 ||
        version > kMarksVersion)
        return std::nullopt;
    CardMarks marks;
    marks.cacheState = r.text();
    marks.idsState = r.text();
    const std::uint32_t sources = r.count(27);
    for (std::uint32_t i = 0; i < sources && r.ok(); ++i) {
        CardMarks::SourceMark& source = marks.sources.emplace_back();
        source.recordID = r.number<RecordID>();
        source.spec.key = r.text();
        source.spec.path = r.text();
        source.spec.place = r.text();
        source.spec.singleFile = r.number<std::uint8_t>() != 0;
        const bool named = r.number<std::uint8_t>() != 0;
        std::string name = r.text();
        if (named)
            source.spec.name = std::move(name);
        source.spec.type = r.number<std::int32_t>();
        source.spec.readOnly = r.number<std::uint8_t>() != 0;
    }
    const std::uint32_t groups = r.count(20);
    for (std::uint32_t i = 0; i < groups && r.ok(); ++i) {
        Group& group = marks.groups.emplace_back();
        group.recordID = r.number<RecordID>();
        group.sourceID = r.number<RecordID>();
        group.name = r.text();
        group.uid = r.text();
        const std::uint32_t members = r.count(sizeof(RecordID));
        for (std::uint32_t m = 0; m < members && r.ok(); ++m)
            group.members.push_back(r.number<RecordID>());
    }
    const std::uint32_t names = r.count(8);
    for (std::uint32_t i = 0; i < names && r.ok(); ++i) {
        NameAsWritten& name = marks.namesAsWritten.emplace_back();
        if (version >= 2)
            name.person = r.number<RecordID>();
        name.names = r.text();
        name.written = r.text();
    }
    marks.people = r.number<std::uint64_t>();
    marks.peopleDigest = r.number<std::uint64_t>();
    const std::uint32_t fileCount = r.count(45);
    CardFiles::Files files;
    files.reserve(fileCount);
    for (std::uint32_t i = 0; i < fileCount && r.ok(); ++i)
        files.push_back(readMarks(r));
    if (version >= 2) {
        // The marked people are kept as raw bytes; readMarkedPeople decodes them when they are
        // needed. Because the count was bounded first, the skip below stays within the data.
        const std::uint32_t marked = r.count(kMarkedPersonBytes);
        const std::uint8_t* begin = r.position();
        r.skip(marked * kMarkedPersonBytes);
        if (r.ok()) {
            marks.markedBytes.assign(reinterpret_cast<const char*>(begin), marked * kMarkedPersonBytes);
            marks.hasMarked = true;
        }
    }
    // Any failure or trailing byte rejects the whole marks file.
    if (!r.ok() || !r.atEnd()) {
        fnd::log(fnd::LogLevel::Warning, "Contacts: the card marks are damaged; the card cache is read");
        return std::nullopt;
    }
    marks.files = CardFiles(std::move(files));
    // Written in path order, one file to a path.
    if (marks.files.size() != fileCount)
        return std::nullopt;
    return marks;
}

// The number of entries comes from the byte length. Each entry's file index must name a loaded
// file, and the total must equal marks.people, or nothing is returned.
std::optional<std::vector<MarkedPerson>> readMarkedPeople(const CardMarks& marks) {
    if (!marks.hasMarked)
        return std::nullopt;
    Reader r(reinterpret_cast<const std::uint8_t*>(marks.markedBytes.data()), marks.markedBytes.size());
    std::vector<MarkedPerson> people(marks.markedBytes.size() / kMarkedPersonBytes);
    for (MarkedPerson& person : people) {
        person.recordID = r.number<RecordID>();
        person.file = r.number<std::uint32_t>();
        person.sourceID = r.number<RecordID>();
        person.identity = r.number<std::uint64_t>();
        person.ownIdentity = r.number<std::uint64_t>();
        person.uid = r.number<std::uint64_t>();
        person.term = r.number<std::uint64_t>();
        if (person.file >= marks.files.size())
            r.fail();
    }
    if (!r.ok() || !r.atEnd() || people.size() != marks.people)
        return std::nullopt;
    return people;
}

std::string CardCache::state() const {
    return fileState(file_);
}

// Joins size, modification time in seconds and nanoseconds, inode and device with colons. Any
// change in one of them changes the string. When stat fails the string is empty, and saveUpdated
// refuses an empty state.
std::string fileState(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_dev);
}

} // namespace contacts
