// lunvex: find cameras, show them, capture frames to FITS, TIFF or raw files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "alpaca_command.hpp"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "capture_command.hpp"
#include "cool_command.hpp"
#include "doctor_command.hpp"
#include "exposure_rule.hpp"
#include "info_commands.hpp"
#include "maintenance_commands.hpp"
#include "monitor_command.hpp"
#include "report.hpp"
#include "usage_errors.hpp"
#include "view_command.hpp"

namespace {

using namespace lunvex::tool;

// Ends the help of the tool and of its subcommands, which are handed this same text. It is only
// text: the statuses returned come from constants such as kExitUsage, so a change to either side
// needs the same change on the other.
constexpr const char* kExitCodes =
    "Exit status: 0 success; 1 the camera or the library failed; 2 bad input (nothing was "
    "sent); 3 a file could not be written; 4 the capture ended with frames broken or skipped; "
    "5 doctor found something that blocks line rate; 130 interrupted (Ctrl-C), after the "
    "summary.";

// Words for choice_of, which --mode uses to turn what the user typed into the enum. The
// option_text in add_capture lists the same words by hand, so a new mode has to be added in both
// places; kRingCopies and kFormats work the same way.
const std::vector<std::pair<std::string, Mode>> kModes{{"normal", Mode::Normal},
                                                       {"fast", Mode::Fast},
                                                       {"timed", Mode::Timed},
                                                       {"trigger", Mode::Trigger}};
const std::vector<std::pair<std::string, RingCopy>> kRingCopies{
    {"auto", RingCopy::Auto}, {"always", RingCopy::Always}, {"never", RingCopy::Never}};
const std::vector<std::pair<std::string, Format>> kFormats{
    {"fits", Format::Fits}, {"tiff", Format::Tiff}, {"raw", Format::Raw}};

// A failing library call gives "?" instead of an error, so --version still prints the tool's own
// version. The buffer holds 32 bytes with the terminator, and its size goes along with it.
std::string library_version() {
    char text[32] = {};
    if (lunvex_client_get_version(text, sizeof text) != 0) return "?";
    return text;
}

// Binds each option to a member of o by reference: CLI11 fills o during app.parse, so o has to
// outlive the parse. The defaults shown by capture_default_str are read from o here, so they must
// be set before this call.
void add_capture(CLI::App& app, CaptureOptions& o) {
    CLI::App* capture = app.add_subcommand(
        "capture",
        "Capture frames from one or more cameras into files, with progress and a "
        "summary of every frame sent (written, broken or skipped)");
    // Each address or serial number passes check_camera while the command line is parsed, so a
    // malformed one ends the run with a usage error before anything is sent. CLI11 takes a
    // non-empty string from such a check as the error message.
    capture
        ->add_option("cameras", o.cameras,
                     "Camera addresses or serial numbers, each optionally @HOST: the host "
                     "address to receive it on (each camera needs its own)")
        ->required()
        ->check(CLI::Validator(check_camera, "CAMERA"));
    capture
        ->add_option("--host-ip", o.host_ip,
                     "Host address to connect from (one camera; default: the one the camera "
                     "stores, where it sends its frames)")
        ->check(CLI::Validator(check_ipv4, "IPV4"));
    capture->add_option("-n,--frames", o.frames, "Frames to capture per camera (1 or more)");
    capture->add_option("--duration", o.duration_s,
                        "Capture for this many seconds (with --frames: whichever ends first)");
    // The upper limit in the help is built from kLongestExposureMs, so the text follows the rule
    // when that changes. No check is attached here, so the parser itself does not enforce the
    // range.
    capture
        ->add_option("-e,--exposure", o.exposure_s,
                     "Exposure time in seconds, 0 (a bias frame) to " +
                         lunvex::rules::seconds_text(lunvex::rules::kLongestExposureMs) +
                         ", in whole milliseconds (others are rounded, with a note)")
        ->capture_default_str();
    // transform may rewrite the word, where check could only accept or refuse it; that is how
    // "fast" becomes Mode::Fast. option_text replaces the type and default that CLI11 would
    // otherwise print for the option.
    capture
        ->add_option("--mode", o.mode,
                     "normal: one start per frame; fast: frames until done; timed: start at "
                     "--at; trigger: arm and wait for the electrical trigger")
        ->transform(choice_of(kModes))
        ->option_text("normal|fast|timed|trigger");
    capture->add_option("--at", o.at,
                        "Timed start, UTC, e.g. 2026-12-30T18:00:00Z; at least 11 s ahead, as "
                        "connecting takes 5 s and the camera then needs 5 s");
    capture->add_option("--gain", o.gain_db, "Gain in dB, 0 to 36 (tenths are kept)");
    capture->add_option("--offset", o.offset, "Black level, 0 to 4095");
    capture->add_option("--cooling", o.cooling_c,
                        "Switch cooling on to this set point first, -20 to 20 degrees Celsius");
    capture->add_option("-f,--format", o.format, "fits, tiff or raw (with a JSON side file)")
        ->transform(choice_of(kFormats))
        ->option_text("fits|tiff|raw");
    capture
        ->add_option("--compress", o.compress,
                     "FITS only: none, or rice for lossless tile-compressed .fits.fz files, "
                     "the ratio in the summary; each writer thread takes about 0.5 s of a "
                     "processor a frame: fast mode's full rate needs --writers 8 and about six "
                     "processors")
        ->option_text("none|rice (default none)");
    capture
        ->add_option("-o,--out", o.out,
                     "Output folder, made with any missing levels; must be writable")
        ->capture_default_str();
    capture
        ->add_option("--name", o.name,
                     "File name pattern: {n} frame number, {serial}, {camera} address, "
                     "{time} frame time (UTC); the extension is added")
        ->capture_default_str();
    capture->add_option("--image-type", o.image_type,
                        "IMAGETYP of FITS files; Light Frame, or Bias Frame for --exposure 0");
    capture->add_option("--queue", o.queue, "Frames buffered per camera, 1 to 64 (122 MB each)")
        ->capture_default_str();
    capture->add_option("--writers", o.writers, "Writer threads per camera, 1 to 16")
        ->capture_default_str();
    capture
        ->add_option("--copy", o.copy,
                     "auto: write each frame straight from the ring while a writer is free, "
                     "else copy it into a --queue buffer first; always: copy every frame "
                     "(for a disk slower than the camera); never: from the ring only, a frame that "
                     "finds every writer busy skipped")
        ->transform(choice_of(kRingCopies))
        ->option_text("auto|always|never (default auto)");
    capture->add_flag("--json", o.json, "One JSON record per line instead of text");
    capture->add_flag("--reconnect", o.reconnect,
                      "When the camera goes silent, connect again (the same serial number only), "
                      "restore the settings and go on with the same sequence; the summary counts "
                      "the reconnects and the frames missed");
    capture->add_option("--reconnect-timeout", o.reconnect_timeout_s,
                        "With --reconnect: how long the camera may stay away before the capture "
                        "ends, 1 to 86400 s (default 300)");
    capture->footer(kExitCodes);
}

}  // namespace

// Registers the subcommands, parses once, then runs the one that was chosen. The option structures
// are locals of main because the parser writes into them by reference and the run functions read
// them afterwards.
int main(int argc, char** argv) {
    CLI::App app{"lunvex: find cameras, show them, capture frames and look after them"};
    app.footer(kExitCodes);
    // The text is put together on every run, so library_version is called even when --version is
    // not given. The first version is fixed when the tool is built, while the one in brackets is
    // asked of the library at run time.
    app.set_version_flag("--version",
                         "lunvex " LUNVEX_VERSION_STRING " (library " + library_version() + ")");
    // Exactly one subcommand has to be given. The dispatch at the end of main relies on this.
    app.require_subcommand(1);

    // Shared by discover and info, which is possible because only one subcommand runs.
    bool json = false;
    CLI::App* discover = app.add_subcommand(
        "discover", "List every camera behind the host's 10 Gbit/s adapters (5 s per camera)");
    discover->add_flag("--json", json, "A JSON array instead of text");
    discover->footer(kExitCodes);

    std::string camera;
    std::string host_ip;
    CLI::App* info = app.add_subcommand(
        "info", "Show a camera's properties, versions, exposure settings, temperature, alarms");
    add_camera_options(*info, camera, host_ip);
    info->add_flag("--json", json, "A JSON object instead of text");
    info->footer(kExitCodes);

    CaptureOptions capture;
    add_capture(app, capture);

    CoolOptions cool;
    const CLI::App* cool_command = add_cool(app, cool, kExitCodes);

    MonitorOptions monitor;
    const CLI::App* monitor_command = add_monitor(app, monitor, kExitCodes);

    DoctorOptions doctor;
    const CLI::App* doctor_command = add_doctor(app, doctor, kExitCodes);

    ViewOptions view;
    const CLI::App* view_command = add_view(app, view, kExitCodes);
    AlpacaOptions alpaca;
    const CLI::App* alpaca_command = add_alpaca(app, alpaca, kExitCodes);

    MaintenanceOptions maintenance;
    // These subcommands share one options structure, so the list of pointers is what later tells
    // which of them was given. The app owns the subcommands; the pointers hold as long as it
    // lives.
    const std::vector<CLI::App*> maintenance_commands =
        add_maintenance_commands(app, maintenance, kExitCodes);

    // CLI11 would call a misspelt subcommand a missing one.
    const std::string first = argc > 1 ? argv[1] : "";
    bool known = false;
    // The filter that accepts everything is needed: without a filter, CLI11 returns the
    // subcommands already parsed, and before the parse there are none.
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        known = known || sub->check_name(first);
    }
    // Looks at the first argument only. "captur" is refused here, while "--help" or no argument at
    // all goes on to the parser, which has its own answer to those.
    if (!first.empty() && first[0] != '-' && !known) {
        // The names are written out by hand, so a new subcommand has to be added to this list too.
        print_error(std::string("unknown subcommand \"") + argv[1] +
                    "\"; one of discover, info, capture, cool, monitor, doctor, view, set-ip, "
                    "set-host-ip, reboot, "
                    "factory-reset, firmware, eeprom, alpaca (see --help)");
        return kExitUsage;
    }
    // The order of the handlers matters: CLI11 derives the help and version requests from
    // ParseError, so with the general handler first, --help would be reported as a usage error.
    // app.exit prints the requested text and gives status 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        print_error(usage_error_text(app, error));
        std::fputs("Run with --help for more information.\n", stderr);
        return kExitUsage;
    }
    // A CLI::App converts to true once it has been parsed, so these tests pick the subcommand the
    // user gave.
    if (*discover) return run_discover(json);
    if (*info) return run_info(camera, host_ip, json);
    if (*cool_command) return run_cool(cool);
    if (*monitor_command) return run_monitor(monitor);
    if (*doctor_command) return run_doctor(doctor);
    if (*view_command) return run_view(view);
    if (*alpaca_command) return run_alpaca(alpaca);
    // The chosen subcommand is passed on because run_maintenance takes the action from its name.
    for (const CLI::App* command : maintenance_commands) {
        if (*command) return run_maintenance(*command, maintenance);
    }
    // Capture is what remains, since one subcommand is required and the others were tested above.
    // A new subcommand without a test of its own would end up here.
    return run_capture(capture);
}
