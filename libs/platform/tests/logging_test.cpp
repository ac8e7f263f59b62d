/*
 * Tests logging from its parts up to the whole: the file name for a day, the daily file with its
 * clean-up of old logs, the filter read from the environment, the text form of values, and the
 * Logger that queues lines for a writer. The last group goes through init_logging, the
 * process-wide set-up behind log_event and QM_LOG. A Logger writes behind its callers, so tests
 * call finish or let the guard go before they read a file. Crashes are tested in a child process.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/platform/log_file.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

namespace qm::platform {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using testing::read_bytes;
using testing::TempDir;

// Parts left out default to zero, so at(2026, 12, 17) is midnight UTC, the first instant of that
// day.
SystemTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) +
           microseconds(us);
}

// Only text closed by a newline counts as a line: "a\nb" gives just "a", so a last line cut short
// would be missing from the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The day changes exactly at midnight UTC: 23:59:59.999999 still belongs to the 16th and one
// microsecond later is the 17th. Month and day are padded to two digits, which makes names sort by
// date.
TEST(LogFileName, IsTheUtcDay) {
    const struct {
        SystemTime time;
        const char* name;
    } cases[] = {
        {at(2026, 12, 16, 9, 30), "quillmarsh.2026-12-16.log"},
        {at(2026, 12, 16, 23, 59, 59, 999'999), "quillmarsh.2026-12-16.log"},
        {at(2026, 12, 17), "quillmarsh.2026-12-17.log"},
        {at(2024, 2, 29, 12), "quillmarsh.2024-02-29.log"},
        {at(1999, 1, 5, 1), "quillmarsh.1999-01-05.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_file_name(c.time), c.name);
    }
}

TEST(DailyLogFile, AppendsOnRestartAndMovesOnAtUtcMidnight) {
    TempDir dir;
    {
        // The inner scope closes this file before the same folder is opened again, as a restart of
        // the program would.
        auto file = DailyLogFile::open(dir / "logs", at(2026, 12, 16, 8));
        ASSERT_TRUE(file.has_value()) << file.error();
        file->write("first run\n", at(2026, 12, 16, 8));
    }
    auto file = DailyLogFile::open(dir / "logs", at(2026, 12, 16, 20));
    ASSERT_TRUE(file.has_value());
    // The time passed to write selects the file, not the time of opening: this last microsecond
    // stays in the file of the 16th, and the next call switches to a new one.
    file->write("second run\n", at(2026, 12, 16, 23, 59, 59, 999'999));
    file->write("next day\n", at(2026, 12, 17));
    // The files are read back while this object is still open, so buffered text has to be pushed
    // out first.
    file->flush();
    EXPECT_EQ(file->current_file(), dir / "logs" / "quillmarsh.2026-12-17.log");
    EXPECT_EQ(read_bytes(dir / "logs" / "quillmarsh.2026-12-16.log"), "first run\nsecond run\n");
    EXPECT_EQ(read_bytes(dir / "logs" / "quillmarsh.2026-12-17.log"), "next day\n");
}

// The parent of the wanted folder is a plain file, so it cannot be created. The error shows up at
// both levels, and Logger::create puts its own prefix before it.
TEST(DailyLogFile, UnusableDirectoryIsAnError) {
    TempDir dir;
    testing::write_bytes(dir / "not-a-dir", "x");
    auto file = DailyLogFile::open(dir / "not-a-dir" / "logs", at(2026, 12, 16));
    ASSERT_FALSE(file.has_value());
    auto logger = Logger::create(dir / "not-a-dir" / "logs");
    ASSERT_FALSE(logger.has_value());
    EXPECT_THAT(logger.error().message(),
                ::testing::StartsWith("cannot create the log appender: "));
}

// Files made one after another get increasing creation times (the file-system clock ticks in
// milliseconds, so they are spaced out). Names run against creation order, so a removal by name
// would pick the wrong ones.
void make_logs_in_creation_order(const TempDir& dir, int count) {
    // The first file is named 2026-11-30 and, with a count of 10, the last 2026-11-21: the older
    // the file, the later the date in its name.
    for (int i = 0; i < count; ++i) {
        testing::write_bytes(dir / ("quillmarsh.2026-11-" + std::to_string(30 - i) + ".log"),
                             "old\n");
        std::this_thread::sleep_for(milliseconds(15));
    }
}

// Opening the daily file triggers the clean-up. Of ten logs the four created first go, named 11-30
// down to 11-27, and the six created last stay, so that today's file makes seven. The other
// entries each miss one condition: the two text files do not have the log name pattern, and
// quillmarsh.folder.log has it but is a folder.
TEST(RemoveOldLogs, KeepsSixOldestByCreationPlusTodaysAndTouchesNothingElse) {
    TempDir dir;
    make_logs_in_creation_order(dir, 10);
    testing::write_bytes(dir / "notes.txt", "keep");
    testing::write_bytes(dir / "quillmarsh-notes.txt", "keep");
    std::filesystem::create_directory(dir / "quillmarsh.folder.log");

    auto file = DailyLogFile::open(dir.path(), at(2026, 12, 16));
    ASSERT_TRUE(file.has_value());

    EXPECT_THAT(dir.names(),
                ::testing::ElementsAre("notes.txt", "quillmarsh-notes.txt",
                                       "quillmarsh.2026-11-21.log", "quillmarsh.2026-11-22.log",
                                       "quillmarsh.2026-11-23.log", "quillmarsh.2026-11-24.log",
                                       "quillmarsh.2026-11-25.log", "quillmarsh.2026-11-26.log",
                                       "quillmarsh.2026-12-16.log", "quillmarsh.folder.log"));
}

// Here the clean-up is called directly, without a file for today being made, and six logs are
// within the number it keeps.
TEST(RemoveOldLogs, FewerThanSevenAreLeftAlone) {
    TempDir dir;
    make_logs_in_creation_order(dir, 6);
    remove_old_logs(dir.path());
    EXPECT_EQ(dir.names().size(), 6u);
}

TEST(LogFilter, DirectiveTable) {
    struct Probe {
        LogLevel level;
        const char* target;
        bool written;
    };
    // These five probes together pin the info level: everything down to Info is let through, Debug
    // and Trace are not.
    const Probe info_probes[] = {
        {LogLevel::Error, "quillmarsh_desktop", true},
        {LogLevel::Warn, "quillmarsh_desktop", true},
        {LogLevel::Info, "quillmarsh_desktop", true},
        {LogLevel::Debug, "quillmarsh_desktop", false},
        {LogLevel::Trace, "quillmarsh_desktop", false},
    };
    // Unset, not UTF-8 and malformed values all give exactly the "info" filter.
    const std::optional<std::string> falls_back_to_info[] = {
        std::nullopt,       "info",         "debug,quillmarsh_audio=loud",
        "verbose",          "=debug",       "a=",
        "quillmarsh_audio", "warn,,error=", std::string("\xff\xfe"),
    };
    for (const auto& value : falls_back_to_info) {
        // One bad directive discards the whole value. "debug,quillmarsh_audio=loud" must not keep
        // its valid debug half, which the Debug probe would reveal.
        const LogFilter filter = LogFilter::from_environment(value);
        for (const Probe& p : info_probes) {
            EXPECT_EQ(filter.enabled(p.level, p.target), p.written)
                << (value ? *value : "(unset)") << " " << padded_level_name(p.level);
        }
    }

    // A value that is set but empty differs from an unset one: it enables nothing, not even
    // errors. Level names ignore case and spaces around the parts are dropped. A target covers
    // itself and what follows it after "::", so quillmarsh_audio reaches quillmarsh_audio::host
    // but not quillmarsh_audio_extra. The longest matching target decides even when it is
    // stricter: with quillmarsh_audio=info and quillmarsh_audio::host=warn, an Info line from host
    // is refused.
    const struct {
        const char* value;
        std::vector<Probe> probes;
    } cases[] = {
        {"", {{LogLevel::Error, "quillmarsh_desktop", false}, {LogLevel::Error, "", false}}},
        {" , ", {{LogLevel::Error, "quillmarsh_desktop", false}}},
        {"WARN",
         {{LogLevel::Warn, "quillmarsh_desktop", true},
          {LogLevel::Info, "quillmarsh_desktop", false}}},
        {"info,quillmarsh_audio=debug",
         {{LogLevel::Debug, "quillmarsh_audio", true},
          {LogLevel::Debug, "quillmarsh_audio::host", true},
          {LogLevel::Trace, "quillmarsh_audio::host", false},
          {LogLevel::Debug, "quillmarsh_audio_extra", false},
          {LogLevel::Info, "quillmarsh_desktop", true}}},
        {"quillmarsh_audio=trace",
         {{LogLevel::Trace, "quillmarsh_audio::host", true},
          {LogLevel::Error, "quillmarsh_desktop", false}}},
        {"debug, quillmarsh_audio = off",
         {{LogLevel::Error, "quillmarsh_audio", false},
          {LogLevel::Debug, "quillmarsh_desktop", true}}},
        {"error,quillmarsh_audio=info,quillmarsh_audio::host=warn",
         {{LogLevel::Info, "quillmarsh_audio::host", false},
          {LogLevel::Warn, "quillmarsh_audio::host", true},
          {LogLevel::Info, "quillmarsh_audio::engine", true},
          {LogLevel::Warn, "quillmarsh_desktop", false}}},
        {"off", {{LogLevel::Error, "quillmarsh_desktop", false}}},
    };
    for (const auto& c : cases) {
        const LogFilter filter = LogFilter::from_environment(std::string(c.value));
        for (const Probe& p : c.probes) {
            EXPECT_EQ(filter.enabled(p.level, p.target), p.written)
                << '"' << c.value << "\" " << padded_level_name(p.level) << " " << p.target;
        }
    }
}

TEST(DebugText, EscapesLikeADebugForm) {
    EXPECT_EQ(debug_text("plain"), "\"plain\"");
    EXPECT_EQ(debug_text("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
    EXPECT_EQ(debug_text("a\nb\tc\r\x01\x7f"), "\"a\\nb\\tc\\r\\u{1}\\u{7f}\"");
    EXPECT_EQ(debug_text("grün"), "\"grün\"");
}

TEST(Logger, WritesTheLineFormat) {
    TempDir dir;
    // A fixed clock makes every timestamp the same, so the whole file can be compared; the 42
    // microseconds show the padding to six digits, .000042.
    auto logger =
        Logger::create(dir.path(), {.clock = [] { return at(2026, 12, 16, 9, 5, 7, 42); }});
    ASSERT_TRUE(logger.has_value());
    // Quoting is the caller's job: this value goes through debug_text and appears in quotes.
    const LogField warn_fields[] = {{"error", debug_text("access denied")}};
    (*logger)->log(LogLevel::Warn, "quillmarsh_desktop::startup",
                   "single-instance lock unavailable; continuing", warn_fields);
    // These values are written raw, so the newline in "two\nlines" really does break the record
    // over two lines of the file.
    const LogField info_fields[] = {{"rate_hz", "48000"}, {"ok", "true"}, {"text", "two\nlines"}};
    (*logger)->log(LogLevel::Info, "quillmarsh_audio", "opened", info_fields);
    (*logger)->log(LogLevel::Error, "quillmarsh_audio", "lost", {});
    (*logger)->log(LogLevel::Debug, "quillmarsh_audio", "not written", {});
    (*logger)->finish();

    // Level names are padded on the left to five characters, which gives two spaces before WARN
    // and INFO but one before ERROR. The Debug line is missing because the default filter stops
    // it.
    EXPECT_EQ(read_bytes(dir / "quillmarsh.2026-12-16.log"),
              "2026-12-16T09:05:07.000042Z  WARN quillmarsh_desktop::startup: single-instance lock "
              "unavailable; continuing error=\"access denied\"\n"
              "2026-12-16T09:05:07.000042Z  INFO quillmarsh_audio: opened rate_hz=48000 ok=true "
              "text=two\nlines\n"
              "2026-12-16T09:05:07.000042Z ERROR quillmarsh_audio: lost\n");
}

// The empty string, unlike an unset variable, lets no line through, yet creating the logger
// already opens the file of the day.
TEST(Logger, EmptyFilterWritesNothingButCreatesTheFile) {
    TempDir dir;
    auto logger = Logger::create(dir.path(), {.filter = LogFilter::from_environment("")});
    ASSERT_TRUE(logger.has_value());
    (*logger)->log(LogLevel::Error, "quillmarsh_desktop", "dropped", {});
    (*logger)->finish();
    // No clock is set here, so the file's name depends on the real date and is looked up instead
    // of spelled out.
    const auto names = dir.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read_bytes(dir / names[0]), "");
}

// When the queue is full the newest lines are lost and the caller is not blocked: of ten lines in
// a queue of four, n=0 to n=3 survive and six are counted as dropped.
TEST(Logger, FullQueueDropsNewLinesAndCountsThem) {
    TempDir dir;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook holds the writer before its first write, so no room is freed while the loop runs
    // and the counts do not depend on timing.
    auto logger =
        Logger::create(dir.path(), {.queue_capacity_lines = 4,
                                    .clock = [] { return at(2026, 12, 16); },
                                    .before_first_write = [released] { released.wait(); }});
    ASSERT_TRUE(logger.has_value());
    for (int i = 0; i < 10; ++i) {
        const LogField fields[] = {{"n", std::to_string(i)}};
        (*logger)->log(LogLevel::Info, "t", "line", fields);
    }
    EXPECT_EQ((*logger)->dropped_lines(), 6u);
    // The writer has to be let go before finish is called, since finish waits for the queued lines
    // and would otherwise never return.
    release.set_value();
    (*logger)->finish();
    const auto lines = lines_of(read_bytes(dir / "quillmarsh.2026-12-16.log"));
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_THAT(lines[i], ::testing::EndsWith("t: line n=" + std::to_string(i)));
    }
}

// Logging is installed once per process: while the first guard lives, another set-up is refused,
// and the refusal must not disturb the logger already in place.
TEST(InitLogging, SecondSetUpFailsAndTheFirstKeepsWorking) {
    TempDir dir;
    auto first = init_logging(dir / "one", {});
    ASSERT_TRUE(first.has_value()) << first.error().message();
    auto second = init_logging(dir / "two", {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, LoggingError::Kind::AlreadyInstalled);

    // log_event takes its fields as one braced list, QM_LOG as separate trailing arguments or none
    // at all; both end up in the installed logger.
    log_event(LogLevel::Info, "quillmarsh_desktop", "still here", {{"n", "1"}});
    QM_LOG(LogLevel::Debug, "quillmarsh_desktop", "filtered", {"n", "2"});
    QM_LOG(LogLevel::Warn, "quillmarsh_desktop", "no fields");
    first->logger().finish();
    const auto names = testing::file_names(dir / "one");
    ASSERT_EQ(names.size(), 1u);
    const std::string text = read_bytes(dir / "one" / names[0]);
    // Only the tail of the timestamp is matched because this set-up runs on the real clock.
    EXPECT_THAT(text, HasSubstr("Z  INFO quillmarsh_desktop: still here n=1\n"));
    EXPECT_THAT(text, ::testing::EndsWith("Z  WARN quillmarsh_desktop: no fields\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("filtered")));
}

TEST(InitLogging, SettingsStoreWarningsReachTheLog) {
    TempDir dir;
    // The array is never closed, so this is not valid TOML and loading it has to raise a warning.
    testing::write_bytes(dir / "settings.toml", "theme = [unclosed");
    {
        // The guard ends with this block, which brings the queued warning to disk before the file
        // is read. The store is declared after it and so is destroyed first.
        auto guard = init_logging(dir / "logs", {});
        ASSERT_TRUE(guard.has_value());
        FileSettingsStore store(dir / "settings.toml", {.warn = log_warning_sink()});
        (void)store.load();
    }
    const auto names = testing::file_names(dir / "logs");
    ASSERT_EQ(names.size(), 1u);
    const std::string text = read_bytes(dir / "logs" / names[0]);
    // The path is expected in its quoted debug form, so the sink escapes field values on their way
    // into the log.
    EXPECT_THAT(text, HasSubstr("  WARN quillmarsh_desktop_platform::settings_store: corrupt "
                                "settings file; using defaults path=" +
                                debug_text((dir / "settings.toml").string()) + " error=\""));
}

TEST(InitLogging, TerminateWritesThePanicLineBeforeTheProcessEnds) {
    TempDir dir;
    // The peer runs as a separate process because it ends by abort, which would take the test
    // program down with it.
    const auto result =
        testing::run_child({QM_PLATFORM_TEST_PEER, "panic", (dir / "logs").string()});
    EXPECT_EQ(result.signal, SIGABRT);
    const auto names = testing::file_names(dir / "logs");
    ASSERT_EQ(names.size(), 1u);
    const std::string text = read_bytes(dir / "logs" / names[0]);
    // A line logged before the crash must survive too, so the queue has to be written out and not
    // just the report.
    EXPECT_THAT(text, HasSubstr(" INFO platform_test_peer: giving up\n"));
    // The backtrace starts on a line of its own and only its first frame number is checked, as the
    // frames depend on the build.
    EXPECT_THAT(text,
                HasSubstr(" ERROR quillmarsh_desktop_platform::logging: panic "
                          "panic=\"uncaught exception: the peer gave up\" backtrace=\n  0: "));
}

// Other threads may keep the queue full until the end: the report waits for room instead.
TEST(InitLogging, ThePanicLineIsWrittenAlthoughTheQueueIsFull) {
    TempDir dir;
    // The additional "full" argument makes the peer crash with its queue full.
    const auto result =
        testing::run_child({QM_PLATFORM_TEST_PEER, "panic", (dir / "logs").string(), "full"});
    EXPECT_EQ(result.signal, SIGABRT);
    const auto names = testing::file_names(dir / "logs");
    ASSERT_EQ(names.size(), 1u);
    const std::string text = read_bytes(dir / "logs" / names[0]);
    const auto lines = lines_of(text);
    // Exactly four of the ordinary lines are in the file. The panic line must come on top of them,
    // where a normal line arriving at a full queue would have been dropped.
    EXPECT_EQ(std::ranges::count(lines, true,
                                 [](const std::string& line) {
                                     return line.ends_with(" INFO platform_test_peer: giving up");
                                 }),
              4);
    EXPECT_THAT(text,
                HasSubstr(" ERROR quillmarsh_desktop_platform::logging: panic "
                          "panic=\"uncaught exception: the peer gave up\" backtrace=\n  0: "));
}

}  // namespace
}  // namespace qm::platform
