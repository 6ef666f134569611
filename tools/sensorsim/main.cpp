// Command-line simulated sensor: opens a pseudo-terminal, prints the path of its slave side
// and answers the sensor commands until it is interrupted.
#include "simulatedsensor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Set in the signal handler and polled by the loop in main; volatile std::sig_atomic_t is a type
// the language lets a handler store to.
volatile std::sig_atomic_t g_quit = 0;

// Raises the flag and nothing else, since joining a thread or printing does not belong in a signal
// handler. The loop in main sees the flag on its next pass, and unplug() then does the tidying up.
void onSignal(int)
{
    g_quit = 1;
}

void usage(const char* aProgram)
{
    std::printf("Usage: %s [options]\n"
                "  --model NAME         pellion | pellion-sht30 | sarvo (default) | sarvo-v209\n"
                "  --link PATH          also make PATH a symlink to the port\n"
                "  --fault NAME         none | silent | unknown-id | no-version | chunked |\n"
                "                       trailing-text | nul-byte | long-line | invalid-json |\n"
                "                       json-array | string-value | answer-twice | flood |\n"
                "                       unplug-mid-reply\n"
                "  --fault-command CMD  misbehave only on this command (GI, GV, GJSON, GT, ...)\n"
                "  --chunk-pause MS     pause between the pieces of a chunked reply (100)\n"
                "  --temperature C      centre of the temperature drift (21); below 0 is fine\n"
                "  --humidity RH        centre of the humidity drift (45)\n"
                "  --pressure PA        centre of the pressure drift (101325)\n"
                "  --fixed              no drift: always the centre values\n"
                "  --course FILE        a scripted course of values instead: lines \"SECONDS\n"
                "                       TEMPERATURE HUMIDITY PRESSURE_PA\", '#' comments; linear\n"
                "                       in between, the last line held\n"
                "  --unplug-after S     disappear after S seconds, like a pulled-out sensor\n"
                "  --replug-after S     with --unplug-after: come back S seconds after that, at\n"
                "                       the --link path (or --replug-link PATH), and so on\n"
                "  --replug-link PATH   the link a replugged sensor comes back under\n"
                "  --verbose            print every command received\n",
                aProgram);
}

// The course in aPath, or exits with the reason.
std::vector<SimulatedSensor::CoursePoint> loadCourse(const std::string& aPath)
{
    // A file that fails to open leaves its stream in a failed state, which is tested further down.
    // An empty file is no error: it gives an empty course, and the sensor then uses the centre
    // values and the drift.
    std::ifstream file(aPath);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<SimulatedSensor::CoursePoint> course;
    std::string error;
    if (!file)
        error = "cannot read it";
    else if (!SimulatedSensor::parseCourse(text.str(), course, error))
        error = "bad course: " + error;
    if (!error.empty()) {
        // Exiting from here skips the destructors of main's locals, which is acceptable because
        // options are read before any sensor exists, so there is no thread or link to clean up.
        std::fprintf(stderr, "%s: %s\n", aPath.c_str(), error.c_str());
        std::exit(2);
    }
    return course;
}

} // namespace

// Exits with 2 for bad arguments or a bad course, 1 when the terminal or its link cannot be made,
// and 0 after a stop or a final unplug.
int main(int argc, char* argv[])
{
    SimulatedSensor::Model model = SimulatedSensor::Model::SarvoJson;
    SimulatedSensor::Fault fault = SimulatedSensor::Fault::None;
    SimulatedSensor::Reading reading;
    std::string link, faultCommand;
    int chunkPause = 100;
    // Negative means never. With the default of -1 the sensor stays until a signal or until it
    // stops by itself, while 0 unplugs it on the first pass of the loop.
    double unplugAfter = -1;
    double replugAfter = -1;
    std::string replugLink;
    std::vector<SimulatedSensor::CoursePoint> course;
    bool fixed = false, verbose = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument whatever it looks like, so that "--temperature -5" works.
        // It advances the loop's own i, which keeps the value from being read as an option
        // afterwards.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--model") {
            if (!SimulatedSensor::parseModel(next(), model)) {
                std::fprintf(stderr, "unknown model\n");
                return 2;
            }
        } else if (arg == "--fault") {
            if (!SimulatedSensor::parseFault(next(), fault)) {
                std::fprintf(stderr, "unknown fault\n");
                return 2;
            }
        } else if (arg == "--link") {
            link = next();
        } else if (arg == "--fault-command") {
            faultCommand = next();
        } else if (arg == "--chunk-pause") {
            chunkPause = std::atoi(next().c_str());
        } else if (arg == "--temperature") {
            reading.temperature = std::atof(next().c_str());
        } else if (arg == "--humidity") {
            reading.humidity = std::atof(next().c_str());
        } else if (arg == "--pressure") {
            reading.pressure = std::atof(next().c_str());
        } else if (arg == "--fixed") {
            fixed = true;
        } else if (arg == "--course") {
            course = loadCourse(next());
        } else if (arg == "--unplug-after") {
            unplugAfter = std::atof(next().c_str());
        } else if (arg == "--replug-after") {
            replugAfter = std::atof(next().c_str());
        } else if (arg == "--replug-link") {
            replugLink = next();
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            usage(argv[0]);
            return 2;
        }
    }

    SimulatedSensor sensor(model);
    // Must come before setDrift(), because setReading() switches the drift off. In the other order
    // the values would stay fixed even without --fixed.
    sensor.setReading(reading);
    sensor.setDrift(!fixed);
    sensor.setFault(fault, faultCommand);
    sensor.setChunkPauseMs(chunkPause);
    // Starts the clock of the course, which is not restarted by a replug: the course runs on while
    // the sensor is away. An empty course leaves the fixed or drifting values in charge.
    sensor.setCourse(course);
    if (!sensor.start(link)) {
        std::fprintf(stderr, "%s\n", sensor.errorString().c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", sensor.slavePath().c_str());
    // Stdout is usually fully buffered when it goes to a pipe, so without the flush a script
    // waiting for the path would not get it.
    std::fflush(stdout);

    size_t seen = 0;
    // Seconds since the last plug or unplug, counted in steps of 0.05 per sleep, so it is
    // approximate.
    double elapsed = 0;
    bool plugged = true;
    // A sensor that stops by itself ends the loop, but one unplugged below must keep it going
    // until its replug is due.
    while (!g_quit && (sensor.isRunning() || !plugged)) {
        ::usleep(50 * 1000);
        elapsed += 0.05;
        // With --unplug-after 10 and --replug-after 5 the sensor goes at 10 s, returns at 15 s and
        // goes again at 25 s, because elapsed restarts at each change.
        if (plugged && unplugAfter >= 0 && elapsed >= unplugAfter) {
            sensor.unplug();
            if (replugAfter < 0)
                break;
            plugged = false;
            elapsed = 0;
        } else if (!plugged && elapsed >= replugAfter) {
            // Back like a sensor plugged in again: a new terminal, under the link asked for.
            if (!sensor.start(replugLink.empty() ? link : replugLink)) {
                std::fprintf(stderr, "%s\n", sensor.errorString().c_str());
                return 1;
            }
            std::printf("%s\n", sensor.portPath().c_str());
            std::fflush(stdout);
            plugged = true;
            elapsed = 0;
        }
        if (verbose) {
            const auto commands = sensor.commands();
            // commands() returns the whole history, which replugging does not clear, so seen
            // carries on across replugs and each entry is printed once.
            for (; seen < commands.size(); ++seen)
                std::fprintf(stderr, "<- %s\n", commands[seen].c_str());
        }
    }
    // Joins the answering thread and removes the link. After the break above this is a second
    // call, which finds the thread joined and the descriptors at -1.
    sensor.unplug();
    return 0;
}
