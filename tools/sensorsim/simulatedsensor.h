#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A sensor that lives behind a pseudo-terminal: the application opens the slave side as it
// would open a real sensor's serial port, and a background thread answers on the master side.
// Used in-process by the tests and by the command-line program for demos.
class SimulatedSensor
{
public:
    enum class Model
    {
        PellionLegacy, // temperature and humidity, per-quantity commands
        PellionJson,   // temperature and humidity, identification holds "SHT30", JSON
        SarvoJson,     // pressure sensor, version "V2,00", JSON
        SarvoLegacy,   // pressure sensor, version "V2,09", per-quantity commands
    };

    enum class Fault
    {
        None,
        Silent,         // never answers
        UnknownId,      // "GI" answered with a text of no known model
        NoVersion,      // answers "GI" but not "GV"
        Chunked,        // reply in three pieces with pauses (see setChunkPauseMs)
        TrailingText,   // text after the line feed in the same write
        NulByte,        // a NUL byte early in the reply
        LongLine,       // a reply longer than 63 bytes
        InvalidJson,    // "GJSON" answered with broken JSON
        JsonArray,      // "GJSON" answered with a JSON array
        StringValue,    // "GJSON" answered with "T" as a string
        AnswerTwice,    // every reply is sent twice
        Flood,          // endless lines of data, answered or not
        UnplugMidReply, // sends half a reply, then disappears
    };

    struct Reading
    {
        double temperature = 21.0;
        double humidity = 45.0;
        double pressure = 101325.0; // pascals
    };

    // One point of a scripted course: the reading that many seconds after setCourse().
    struct CoursePoint
    {
        double seconds = 0;
        Reading reading;
    };

    explicit SimulatedSensor(Model aModel = Model::SarvoJson);
    ~SimulatedSensor();
    SimulatedSensor(const SimulatedSensor&) = delete;
    SimulatedSensor& operator=(const SimulatedSensor&) = delete;

    // Opens the pseudo-terminal and starts answering. With aLinkPath, a symlink to the slave
    // is put there (replacing an old link). Returns false with errorString() on failure.
    bool start(const std::string& aLinkPath = std::string());
    // The sensor disappears the way an unplugged one does: the master side closes.
    void unplug();
    bool isRunning() const { return m_running; }

    std::string slavePath() const { return m_slavePath; }
    // The path the application should open: the link when one was made, else the slave.
    std::string portPath() const { return m_linkPath.empty() ? m_slavePath : m_linkPath; }
    std::string errorString() const { return m_error; }

    Model model() const { return m_model; }
    void setModel(Model aModel);
    // aCommand limits the fault to one command word ("GI", "GV", "GJSON", "GT", ...).
    void setFault(Fault aFault, const std::string& aCommand = std::string());
    void setChunkPauseMs(int aMs);
    // Reading lines per write of the flood fault (default 1, about 38 KB/s); more make a
    // firehose that a reader keeping everything grows by megabytes per second.
    void setFloodBurst(int aLines);
    // Fixed values instead of the slow drift.
    void setReading(const Reading& aReading);
    void setDrift(bool aDrift);
    // A scripted course instead of the fixed or drifting values, timed from this call: each
    // quantity runs linearly from point to point and the last point holds after the end. It takes
    // precedence over setReading() and setDrift(); an empty course hands back to them.
    void setCourse(std::vector<CoursePoint> aCourse);

    // Cleared by setFault(); true once the answering thread has since waited a whole pass with no
    // flood to send and no command arriving. With the application's port closed, every byte this
    // sensor will send is then already in the terminal.
    bool isQuiet() const { return m_quiet; }

    // Command words received so far, in order.
    std::vector<std::string> commands() const;
    void clearCommands();

    // What the sensor answers to one command when nothing misbehaves (with its line feed).
    std::string replyFor(const std::string& aCommand) const;

    static std::string identification(Model aModel);
    static std::string version(Model aModel);
    // A number as older firmware prints it: negatives in the broken "int.-frac" form.
    static std::string legacyNumber(double aValue);
    static bool parseModel(const std::string& aName, Model& aModel);
    static bool parseFault(const std::string& aName, Fault& aFault);
    // The reading of aCourse (points in ascending time) aSeconds into it: the first point before
    // it starts, the last after it ends, a default reading for an empty course.
    static Reading courseReading(const std::vector<CoursePoint>& aCourse, double aSeconds);
    // Lines "SECONDS TEMPERATURE HUMIDITY PRESSURE_PA" in ascending time, '#' starting a
    // comment, blank lines allowed. On a bad line: false, aError naming it, aCourse unchanged.
    static bool parseCourse(const std::string& aText, std::vector<CoursePoint>& aCourse,
                            std::string& aError);

private:
    void run();
    void answer(const std::string& aCommand);
    void writeAll(const std::string& aBytes);
    Reading currentReading() const;
    void closeFds();

    mutable std::mutex m_mutex;
    Model m_model;
    Fault m_fault = Fault::None;
    std::string m_faultCommand;
    int m_chunkPauseMs = 100;
    int m_floodBurst = 1;
    bool m_drift = true;
    Reading m_fixed;
    std::vector<std::string> m_commands;
    std::vector<CoursePoint> m_course;
    std::chrono::steady_clock::time_point m_courseStart;
    const std::chrono::steady_clock::time_point m_driftStart = std::chrono::steady_clock::now();

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_linkPath;
    std::string m_error;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_quiet{false};
    std::thread m_thread;
};
