/*
 * Plays a sensor on a pseudo-terminal: start() opens both ends and launches a thread in run(),
 * which cuts the incoming bytes into lines and hands each to answer(). That builds the proper
 * reply from the model and the current reading, spoils it according to the chosen fault and writes
 * it to the master side. The setters may be called while the thread runs, since they share m_mutex
 * with it. unplug() stops and joins the thread before the remaining descriptor and the link go,
 * and it has to come before another start().
 */
#include "simulatedsensor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// What a flooding sensor sends per write: aCount whole reading lines.
std::string floodLines(int aCount)
{
    // The same text for every model and reading. Each line ends in a newline, so a receiver sees
    // complete readings that it never asked for.
    std::string lines;
    for (int i = 0; i < aCount; ++i)
        lines += "{\"T\":21.50,\"H\":45.00,\"P\":101325.00}\n";
    return lines;
}

// Two decimals, rounded: 21.456 becomes "21.46".
std::string formatFixed(double aValue)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", aValue);
    return text;
}

// parseModel() casts the index of a name to Model, so the order here must match the order of the
// enumerators.
const char* const kModelNames[] = {"pellion", "pellion-sht30", "sarvo", "sarvo-v209"};

struct FaultName
{
    const char* name;
    SimulatedSensor::Fault fault;
};

// Searched by name, so the order is free, but a fault without an entry here cannot be chosen
// through parseFault().
const FaultName kFaultNames[] = {
    {"none", SimulatedSensor::Fault::None},
    {"silent", SimulatedSensor::Fault::Silent},
    {"unknown-id", SimulatedSensor::Fault::UnknownId},
    {"no-version", SimulatedSensor::Fault::NoVersion},
    {"chunked", SimulatedSensor::Fault::Chunked},
    {"trailing-text", SimulatedSensor::Fault::TrailingText},
    {"nul-byte", SimulatedSensor::Fault::NulByte},
    {"long-line", SimulatedSensor::Fault::LongLine},
    {"invalid-json", SimulatedSensor::Fault::InvalidJson},
    {"json-array", SimulatedSensor::Fault::JsonArray},
    {"string-value", SimulatedSensor::Fault::StringValue},
    {"answer-twice", SimulatedSensor::Fault::AnswerTwice},
    {"flood", SimulatedSensor::Fault::Flood},
    {"unplug-mid-reply", SimulatedSensor::Fault::UnplugMidReply},
};

// Linear: from 20 to 24 with a share of 0.25 gives 21.
double between(double aFrom, double aTo, double aShare)
{
    return aFrom + (aTo - aFrom) * aShare;
}

// True for an empty text too. The carriage return counts as blank so that empty lines of a file
// with CRLF endings are skipped.
bool isBlank(const std::string& aText)
{
    return aText.find_first_not_of(" \t\r") == std::string::npos;
}

// Exactly four finite numbers, with a point as the decimal mark whatever locale the process runs
// in (Qt programs take the user's, where "21,5" may be the way to write it).
bool readCoursePoint(const std::string& aText, SimulatedSensor::CoursePoint& aPoint)
{
    std::istringstream in(aText);
    in.imbue(std::locale::classic());
    double values[4];
    for (double& value : values) {
        if (!(in >> value) || !std::isfinite(value))
            return false;
    }
    in >> std::ws;
    // Anything left after the fourth number, such as a fifth field, refuses the line. Only the
    // end-of-text flag is tested, because skipping blanks at the very end may also set the fail
    // flag.
    if (!in.eof())
        return false;
    aPoint = {values[0], {values[1], values[2], values[3]}};
    return true;
}

// Why a course line cannot follow aCourse, or null when it can (aPoint is then its point).
const char* courseLineProblem(const std::string& aContent,
                              const std::vector<SimulatedSensor::CoursePoint>& aCourse,
                              SimulatedSensor::CoursePoint& aPoint)
{
    if (!readCoursePoint(aContent, aPoint))
        return "expected SECONDS TEMPERATURE HUMIDITY PRESSURE_PA";
    if (aPoint.seconds < 0)
        return "the time is negative";
    // An equal time is accepted, as two points at one time make a step: after a line at 5 s
    // another at 5 s is fine, one at 4 s is not.
    if (!aCourse.empty() && aPoint.seconds < aCourse.back().seconds)
        return "the time is earlier than the line before";
    return nullptr;
}

} // namespace

SimulatedSensor::SimulatedSensor(Model aModel) : m_model(aModel) {}

// Destroying a std::thread that is still joinable would terminate the program.
SimulatedSensor::~SimulatedSensor()
{
    unplug();
}

// Needs a sensor that is not running: assigning to m_thread while it is joinable would terminate
// the program. On failure it returns false with the reason in m_error and closes what was opened.
bool SimulatedSensor::start(const std::string& aLinkPath)
{
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of this process.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        // The message is put together before closeFds(), whose system calls may change errno.
        m_error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        closeFds();
        return false;
    }
    m_slavePath = ptsname(m_master);
    // Holding the slave open keeps the line settings and spares the master reads of EIO
    // while no application has the port open.
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        m_error = "cannot open " + m_slavePath + ": " + std::strerror(errno);
        closeFds();
        return false;
    }
    // Non-blocking, so that a full buffer (nobody reading) never stalls the answering thread.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Raw mode on the line. Otherwise the terminal would echo each reply back to the master, where
    // run() would take it for a command, and it would also alter or hold back some bytes.
    termios tio{};
    tcgetattr(m_slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);

    // symlink() fails when the name is taken, so whatever link an earlier run left at the path is
    // removed first.
    if (!aLinkPath.empty()) {
        ::unlink(aLinkPath.c_str());
        if (::symlink(m_slavePath.c_str(), aLinkPath.c_str()) != 0) {
            m_error = "cannot link " + aLinkPath + ": " + std::strerror(errno);
            closeFds();
            return false;
        }
        m_linkPath = aLinkPath;
    }
    // unplug() leaves m_stop set, and a new thread would then end at once. Both flags are set
    // before the thread starts, because run() clears m_running at its end and a later assignment
    // here could undo that.
    m_stop = false;
    m_running = true;
    m_thread = std::thread(&SimulatedSensor::run, this);
    return true;
}

// The join comes before closeFds() because the thread uses the master descriptor until it ends. An
// idle thread notices m_stop within one poll of 20 ms, but a pause in a chunked reply is slept
// through. It must not be called from the thread itself, which cannot join itself. Repeated calls
// are allowed.
void SimulatedSensor::unplug()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    closeFds();
}

// Runs either before the thread exists or after it was joined, so it takes no lock. A descriptor
// of -1 counts as closed, which lets a half-finished start() use it as well.
void SimulatedSensor::closeFds()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    if (!m_linkPath.empty())
        ::unlink(m_linkPath.c_str());
    m_running = false;
}

// Counts from the next command on; a reply already built still goes out as the old model's.
void SimulatedSensor::setModel(Model aModel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model = aModel;
}

// An empty aCommand applies the fault to every command. Flood ignores aCommand for its extra
// lines, since run() looks at m_fault alone.
void SimulatedSensor::setFault(Fault aFault, const std::string& aCommand)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = aFault;
    m_faultCommand = aCommand;
    // run() sets this after an idle poll without a flood. It is cleared together with the change
    // of fault, so that quiet noted earlier does not count for the new fault.
    m_quiet = false;
}

// answer() copies the pause before it writes, so a reply under way keeps the old one.
void SimulatedSensor::setChunkPauseMs(int aMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunkPauseMs = aMs;
}

void SimulatedSensor::setFloodBurst(int aLines)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_floodBurst = aLines;
}

// Also ends the drift, so setDrift(true) has to follow when these values are meant as its centre.
// A course that is set takes precedence over both.
void SimulatedSensor::setReading(const Reading& aReading)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fixed = aReading;
    m_drift = false;
}

void SimulatedSensor::setDrift(bool aDrift)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drift = aDrift;
}

// The course starts counting here, not in start(). An empty one hands the values back to
// setReading() and setDrift().
void SimulatedSensor::setCourse(std::vector<CoursePoint> aCourse)
{
    // Stable, so that two points at the same time still make a step in the order given.
    std::stable_sort(
        aCourse.begin(), aCourse.end(),
        [](const CoursePoint& a, const CoursePoint& b) { return a.seconds < b.seconds; });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_course = std::move(aCourse);
    m_courseStart = std::chrono::steady_clock::now();
}

// A copy in order of arrival, because the thread may append at any time. It includes commands that
// got no reply or "ERR", as answer() records them before it looks at the fault.
std::vector<std::string> SimulatedSensor::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void SimulatedSensor::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

// Both Sarvo models give the same identification and differ only in their version() reply.
std::string SimulatedSensor::identification(Model aModel)
{
    switch (aModel) {
    case Model::PellionLegacy:
        return "Pellion TH-2";
    case Model::PellionJson:
        return "Pellion SHT30";
    case Model::SarvoJson:
    case Model::SarvoLegacy:
        return "Sarvo PTH-1";
    }
    return std::string();
}

std::string SimulatedSensor::version(Model aModel)
{
    switch (aModel) {
    case Model::PellionLegacy:
        return "V1,04";
    case Model::PellionJson:
        return "V1,10";
    case Model::SarvoJson:
        return "V2,00";
    case Model::SarvoLegacy:
        return "V2,09";
    }
    return std::string();
}

std::string SimulatedSensor::legacyNumber(double aValue)
{
    // Written as a negation so that a NaN also goes to formatFixed() and never reaches lround().
    if (!(aValue < 0))
        return formatFixed(aValue);
    // Older firmware prints the whole part and the hundredths as two signed integers.
    const long hundredths = std::lround(aValue * 100.0);
    // Division truncates towards zero and the remainder keeps the sign: -3.25 gives -325, then -3
    // and -25, so "-3.-25". Likewise -0.5 becomes "0.-50", and -3.05 becomes "-3.-5" without
    // padding.
    const long whole = hundredths / 100;
    const long fraction = hundredths % 100;
    char text[64];
    std::snprintf(text, sizeof text, "%ld.%ld", whole, fraction);
    return text;
}

bool SimulatedSensor::parseModel(const std::string& aName, Model& aModel)
{
    // The bound is the number of entries in kModelNames and has to grow with it. An unknown name
    // leaves aModel as it was.
    for (int i = 0; i < 4; ++i) {
        if (aName == kModelNames[i]) {
            aModel = static_cast<Model>(i);
            return true;
        }
    }
    return false;
}

bool SimulatedSensor::parseFault(const std::string& aName, Fault& aFault)
{
    for (const FaultName& entry : kFaultNames) {
        if (aName == entry.name) {
            aFault = entry.fault;
            return true;
        }
    }
    return false;
}

// Expects aCourse sorted by time, which setCourse() ensures. Before the first point its reading
// applies, after the last one that one is held. With 20 degrees at 0 s and 24 at 10 s, 2.5 s gives
// a share of 0.25 and so 21 degrees.
SimulatedSensor::Reading SimulatedSensor::courseReading(const std::vector<CoursePoint>& aCourse,
                                                        double aSeconds)
{
    if (aCourse.empty())
        return Reading();
    // Finds the first point strictly later than aSeconds, so at the exact time of a step the
    // second of its two points already counts.
    const auto next = std::upper_bound(
        aCourse.begin(), aCourse.end(), aSeconds,
        [](double aTime, const CoursePoint& aPoint) { return aTime < aPoint.seconds; });
    if (next == aCourse.begin())
        return next->reading;
    if (next == aCourse.end())
        return aCourse.back().reading;
    // next is the first point later than aSeconds, so the two times differ.
    const CoursePoint& previous = *(next - 1);
    const double share = (aSeconds - previous.seconds) / (next->seconds - previous.seconds);
    return {between(previous.reading.temperature, next->reading.temperature, share),
            between(previous.reading.humidity, next->reading.humidity, share),
            between(previous.reading.pressure, next->reading.pressure, share)};
}

bool SimulatedSensor::parseCourse(const std::string& aText, std::vector<CoursePoint>& aCourse,
                                  std::string& aError)
{
    // Collected in a local vector, so that aCourse keeps its old content when a line is refused. A
    // text of nothing but comments succeeds with an empty course.
    std::vector<CoursePoint> course;
    std::istringstream lines(aText);
    std::string line;
    // Blank and comment lines are counted too, so the number in the message is the one an editor
    // shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = line.substr(0, line.find('#'));
        if (isBlank(content))
            continue;
        CoursePoint point;
        const char* problem = courseLineProblem(content, course, point);
        if (problem) {
            aError = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        course.push_back(point);
    }
    aCourse = std::move(course);
    return true;
}

// The caller must hold m_mutex, as answer() does; locking it again here would deadlock. A course
// comes first, then the fixed values, then the drift.
SimulatedSensor::Reading SimulatedSensor::currentReading() const
{
    if (!m_course.empty()) {
        const std::chrono::duration<double> elapsed =
            std::chrono::steady_clock::now() - m_courseStart;
        return courseReading(m_course, elapsed.count());
    }
    if (!m_drift)
        return m_fixed;
    // Slow, plausible drift around the fixed values, as a room changes in an hour; never the
    // same two polls in a row. It starts at the fixed values, so that a sensor started at the
    // levels of stored minutes continues them without a step.
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_driftStart).count();
    Reading r = m_fixed;
    // Each value sums a slow wave and a small quick one, with periods that differ between the
    // values so that they do not move in step. Temperature stays within 0.85 degrees of its
    // centre, and its slow wave first peaks after 675 s, a quarter of 2700.
    r.temperature += 0.8 * std::sin(2 * kPi * t / 2700.0) + 0.05 * std::sin(t / 7.0);
    r.humidity += 2.0 * std::sin(2 * kPi * t / 4000.0) + 0.15 * std::sin(t / 11.0);
    r.pressure += 60.0 * std::sin(2 * kPi * t / 7200.0) + 3.0 * std::sin(t / 13.0);
    return r;
}

// Commands must match exactly, so "GI" followed by a carriage return gets "ERR", as does GP on a
// model without pressure. GJSON writes negative numbers normally, "-3.25", where GT sends the
// older "-3.-25".
std::string SimulatedSensor::replyFor(const std::string& aCommand) const
{
    const bool hasPressure = m_model == Model::SarvoJson || m_model == Model::SarvoLegacy;
    const Reading r = currentReading();
    std::string reply;
    if (aCommand == "GI")
        reply = identification(m_model);
    else if (aCommand == "GV")
        reply = version(m_model);
    else if (aCommand == "GJSON") {
        reply = "{\"T\":" + formatFixed(r.temperature) + ",\"H\":" + formatFixed(r.humidity);
        if (hasPressure)
            reply += ",\"P\":" + formatFixed(r.pressure);
        reply += "}";
    } else if (aCommand == "GT")
        reply = legacyNumber(r.temperature);
    else if (aCommand == "GH")
        reply = legacyNumber(r.humidity);
    else if (aCommand == "GP" && hasPressure)
        reply = legacyNumber(r.pressure);
    else
        reply = "ERR";
    return reply + "\n";
}

// Continues after partial writes. While the terminal buffer is full it retries every millisecond,
// and m_stop ends the wait, so unplug() does not hang when nobody reads. Any other error drops the
// rest.
void SimulatedSensor::writeAll(const std::string& aBytes)
{
    size_t done = 0;
    while (done < aBytes.size()) {
        const ssize_t n = ::write(m_master, aBytes.data() + done, aBytes.size() - done);
        if (n < 0) {
            if ((errno == EINTR || errno == EAGAIN) && !m_stop) {
                ::usleep(1000);
                continue;
            }
            return;
        }
        done += size_t(n);
    }
}

void SimulatedSensor::answer(const std::string& aCommand)
{
    Fault fault;
    int pauseMs;
    std::string reply;
    {
        // Everything the reply depends on is taken in one go under the lock, which is released
        // before writing, because a write or a chunk pause may last and would block the setters
        // and commands().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(aCommand);
        fault = (m_faultCommand.empty() || m_faultCommand == aCommand) ? m_fault : Fault::None;
        pauseMs = m_chunkPauseMs;
        reply = replyFor(aCommand);
    }
    switch (fault) {
    // A flooding sensor still answers properly; the extra lines come from run().
    case Fault::None:
    case Fault::Flood:
        break;
    case Fault::Silent:
        return;
    case Fault::UnknownId:
        if (aCommand == "GI")
            reply = "Quibble Q-9\n";
        break;
    case Fault::NoVersion:
        if (aCommand == "GV")
            return;
        break;
    case Fault::Chunked: {
        // The added 1 keeps the step above zero and the pieces at three or fewer: the 13 bytes of
        // "Pellion TH-2" with its newline go out as 5, 5 and 3.
        const size_t third = reply.size() / 3 + 1;
        for (size_t pos = 0; pos < reply.size(); pos += third) {
            if (pos > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            writeAll(reply.substr(pos, third));
        }
        return;
    }
    // Lands after the newline, so a reader that works by lines finds it at the front of the next
    // reply.
    case Fault::TrailingText:
        reply += "XYZ";
        break;
    case Fault::NulByte:
        reply.insert(reply.size() > 2 ? 2 : 0, 1, '\0');
        break;
    case Fault::LongLine:
        // Inside the JSON object, so that the cut reply is no longer complete.
        reply.insert(reply.size() - (aCommand == "GJSON" ? 2 : 1),
                     std::string(80, aCommand == "GJSON" ? ' ' : '#'));
        break;
    case Fault::InvalidJson:
        if (aCommand == "GJSON")
            reply = "{\"T\":21.5,\"H\":\n";
        break;
    case Fault::JsonArray:
        if (aCommand == "GJSON")
            reply = "[21.5,45.0]\n";
        break;
    case Fault::StringValue:
        if (aCommand == "GJSON")
            reply = "{\"T\":\"21.5\",\"H\":45.25}\n";
        break;
    // The second copy is a full line too, which a reader expecting one line per command may take
    // as the answer to its next command.
    case Fault::AnswerTwice:
        reply += reply;
        break;
    // Sends the first half, without the newline. Setting m_stop makes run() leave its loops and
    // close the master; calling unplug() here would have the thread join itself.
    case Fault::UnplugMidReply:
        writeAll(reply.substr(0, reply.size() / 2));
        m_stop = true;
        return;
    }
    writeAll(reply);
}

void SimulatedSensor::run()
{
    // Holds an unfinished command until a later read brings its newline.
    std::string pending;
    while (!m_stop) {
        bool flood;
        int burst;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            flood = m_fault == Fault::Flood;
            burst = m_floodBurst;
        }
        if (flood) {
            const std::string lines = floodLines(burst);
            // Best effort: whatever does not fit into the terminal buffer is dropped.
            if (::write(m_master, lines.data(), lines.size()) < 0 && errno != EAGAIN)
                break;
        }

        pollfd pfd{m_master, POLLIN, 0};
        // The timeout paces the flood at about one burst per millisecond, and otherwise bounds how
        // long m_stop goes unnoticed.
        const int ready = ::poll(&pfd, 1, flood ? 1 : 20);
        if (ready == 0 && !flood) {
            // Under the lock, so that a flood set meanwhile is not taken for quiet.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_fault != Fault::Flood)
                m_quiet = true;
        }
        if (ready <= 0 || !(pfd.revents & POLLIN))
            continue;
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.append(buffer, size_t(n));
        size_t lineEnd;
        // One read may bring several commands: "GT\nGH\nG" is answered twice and leaves "G"
        // waiting. m_stop is tested each time, so that nothing is answered after an unplug in
        // mid-reply.
        while (!m_stop && (lineEnd = pending.find('\n')) != std::string::npos) {
            const std::string command = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            answer(command);
        }
    }
    // Closing the master side is what the application sees when a sensor is pulled out.
    ::close(m_master);
    // Keeps closeFds() from closing the same number again, which might by then belong to another
    // file. The slave side and the link stay until unplug().
    m_master = -1;
    m_running = false;
}
