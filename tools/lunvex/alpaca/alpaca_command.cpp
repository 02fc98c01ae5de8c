/*
 * Declares the command's options and runs the server for as long as the user lets it. Parsing
 * fills AlpacaOptions, check() applies the limits and cross-option rules, and run_alpaca then
 * builds the devices, identifies those without a serial number, starts the HTTP server and, beyond
 * loopback, discovery. Discovery needs the server's actual port, so the server starts first.
 * Shutdown runs the other way, with the devices released last.
 */
#include "alpaca_command.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "alpaca_protocol.hpp"
#include "alpaca_server.hpp"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "interrupts.hpp"
#include "report.hpp"
#include "secrets.hpp"
#include "udp_responder.hpp"

namespace lunvex::tool {
namespace {

// The help text of --user spells this name out too, so change both together.
constexpr const char* kPasswordVariable = "LUNVEX_ALPACA_PASSWORD";
constexpr const char* kDiscoveryGroup = "ff12::a1:9aca";

bool is_loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

// A CLI11 validator: an empty string accepts the value, other text is the error shown. A colon is
// enough to pass as IPv6 here, so malformed addresses with one get through to the server's start.
std::string check_listen(const std::string& text) {
    if (is_ipv4(text) || text.find(':') != std::string::npos) return {};
    return "--listen takes an IPv4 or IPv6 address such as 127.0.0.1 or 0.0.0.0";
}

// Returns the first problem found, or nothing when the options agree. These rules run after
// parsing, before any device is created.
std::optional<std::string> check(const AlpacaOptions& o) {
    if (o.cameras.size() > 1 && !o.host_ip.empty())
        return "--host-ip is for one camera; name each camera's host as CAMERA@HOST";
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well; an
    // option not given skips the test.
    if (o.pixel_size_um && !(*o.pixel_size_um > 0 && *o.pixel_size_um <= 100))
        return "--pixel-size must be above 0 and at most 100 micrometres";
    if (o.ramp_c_per_min && !(*o.ramp_c_per_min > 0 && *o.ramp_c_per_min <= 600))
        return "--ramp must be above 0 and at most 600 degrees per minute";
    if (o.cooling_power < 1 || o.cooling_power > 8) return "--cooling-power must be 1 to 8";
    if (o.user.empty() && !o.password_file.empty()) return "--password-file needs --user";
    return std::nullopt;
}

// Discovery's answer, at most 20 a second however many datagrams come.
std::unique_ptr<http::UdpResponder> start_discovery(const AlpacaOptions& o, uint16_t port) {
    // Only an IPv6 literal contains a colon, so the listen address settles the family of the
    // discovery socket.
    const bool v6 = o.listen.find(':') != std::string::npos;
    // Shared because std::function copies its callable: all copies of the lambda then draw on one
    // allowance, which lives as long as they do.
    auto limit = std::make_shared<alpaca::RateLimit>(20.0, 20.0);
    auto answer = [limit, port](std::string_view datagram) -> std::optional<std::string> {
        // Checked before the limiter, so unrelated datagrams use up none of the allowance.
        if (!alpaca::is_discovery_request(datagram)) return std::nullopt;
        if (!limit->allow(std::chrono::steady_clock::now())) return std::nullopt;
        return alpaca::discovery_answer(port);
    };
    // Discovery datagrams are broadcast: only a socket on every address receives them.
    auto responder = std::make_unique<http::UdpResponder>(v6 ? "::" : "0.0.0.0", o.discovery_port,
                                                          answer, v6 ? kDiscoveryGroup : "");
    // Throws when the socket cannot be bound; run_alpaca catches it together with the server's own
    // start errors.
    responder->start();
    return responder;
}

// The position on the command line becomes the device number, so "A B" makes A device 0 and B
// device 1. The parsed name is dereferenced without a test, so callers must pass names that parse;
// on the command line check_camera runs first.
std::vector<std::unique_ptr<alpaca::CameraDevice>> make_devices(const AlpacaOptions& o) {
    alpaca::DeviceOptions device_options;
    device_options.pixel_size_um = o.pixel_size_um;
    device_options.ramp_c_per_min = o.ramp_c_per_min;
    device_options.cooling_power = o.cooling_power;
    std::vector<std::unique_ptr<alpaca::CameraDevice>> devices;
    for (size_t i = 0; i < o.cameras.size(); ++i)
        devices.push_back(std::make_unique<alpaca::CameraDevice>(
            static_cast<uint32_t>(i), *parse_camera_name(o.cameras[i]), o.host_ip, device_options));
    return devices;
}

// Gathers the HTTP settings from the options. It can throw through read_password, which is why
// run_alpaca calls it inside its try block.
http::ServerConfig server_config(const AlpacaOptions& o) {
    http::ServerConfig config;
    config.address = o.listen;
    config.port = o.port;
    // Programs on the network may name this computer rather than its address.
    if (const std::string name = http::machine_host_name(); !name.empty())
        config.host_names = {name, name + ".local"};
    // Without a user the gate keeps its defaults and no password is looked for, so the environment
    // variable alone does not turn authentication on.
    if (!o.user.empty()) {
        config.gate.user = o.user;
        config.gate.password = http::read_password(o.password_file, kPasswordVariable);
    }
    // An image is streamed; everything else an Alpaca client sends is a few hundred bytes.
    config.limits.body_bytes = 16 * 1024;
    // Long enough for a client that reads a 122 MB image slowly over a thin link.
    config.limits.write_timeout = std::chrono::seconds(60);
    config.limits.handler_threads = 8;
    return config;
}

}  // namespace

// CLI11 keeps references to the fields of o and writes them during parsing, so o must outlive
// app's parse. The defaults shown in the help are the values the fields hold now, because
// capture_default_str reads them at this point.
CLI::App* add_alpaca(CLI::App& app, AlpacaOptions& o, const std::string& footer) {
    CLI::App* alpaca = app.add_subcommand(
        "alpaca",
        "Serve cameras as ASCOM Alpaca camera devices 0, 1, ... (each connected when a client "
        "connects it), with discovery when listening beyond loopback; runs until Ctrl-C");
    alpaca
        ->add_option("cameras", o.cameras,
                     "Camera addresses or serial numbers, each optionally @HOST: the host "
                     "address to receive it on")
        ->required()
        ->check(CLI::Validator(check_camera, "CAMERA"));
    alpaca
        ->add_option("--host-ip", o.host_ip,
                     "Host address to connect from (one camera; default: the one the camera "
                     "stores)")
        ->check(CLI::Validator(check_ipv4, "IPV4"));
    alpaca->add_option("--port", o.port, "HTTP port of the Alpaca API")->capture_default_str();
    alpaca
        ->add_option("--listen", o.listen,
                     "Address to listen on; beyond loopback (e.g. 0.0.0.0) discovery answers "
                     "too")
        ->check(CLI::Validator(check_listen, "ADDRESS"))
        ->capture_default_str();
    alpaca->add_option("--discovery-port", o.discovery_port, "UDP port of Alpaca discovery")
        ->capture_default_str();
    alpaca->add_option("--user", o.user,
                       "Require HTTP basic authentication with this user name; the password "
                       "from --password-file, else from $LUNVEX_ALPACA_PASSWORD");
    alpaca->add_option("--password-file", o.password_file,
                       "File whose first line is the password (never on the command line)");
    // The field is an optional, so leaving the option out stays distinct from giving a number, and
    // check() tests the range only when one was given.
    alpaca->add_option("--pixel-size", o.pixel_size_um,
                       "Pixel size in micrometres for pixelsizex/y (the camera does not report "
                       "it)");
    alpaca->add_option("--ramp", o.ramp_c_per_min,
                       "Move the cooler's set point at most this many degrees per minute");
    alpaca->add_option("--cooling-power", o.cooling_power, "The cooler-power setting, 1 to 8")
        ->capture_default_str();
    alpaca->footer(footer);
    return alpaca;
}

// Blocks until an interrupt and returns the process status: usage for bad options or a failed
// start, camera for a failed identification, interrupted after a normal run.
int run_alpaca(const AlpacaOptions& o) {
    if (const auto problem = check(o)) {
        print_error(*problem);
        return kExitUsage;
    }
    // Installed before the slow identification, so that an interrupt during it is already handled.
    catch_interrupts();
    auto devices = make_devices(o);
    // The UniqueID comes from the serial number, which a camera named by address tells only
    // when connected: once now, so that the device list never changes.
    for (const auto& device : devices) {
        if (device->camera_name().serial) continue;
        std::printf("Reading the serial number of %s (about 5 s)\n",
                    device->camera_name().text.c_str());
        // Flushed because the call below can take seconds, and buffered output would show the
        // notice only afterwards.
        std::fflush(stdout);
        // An empty string means success. One failing camera ends the command before the server is
        // created.
        if (const std::string problem = device->identify(); !problem.empty()) {
            print_error("camera " + device->camera_name().text + ": " + problem);
            return kExitCamera;
        }
    }
    std::unique_ptr<alpaca::AlpacaServer> server;
    std::unique_ptr<http::UdpResponder> discovery;
    try {
        // The vector of unique_ptr cannot be copied, so ownership stays in this function and
        // devices must outlast the server's use of them.
        server = std::make_unique<alpaca::AlpacaServer>(devices, server_config(o));
        server->start();
        // Asks the server for its port after start() rather than using o.port, so that discovery
        // announces the one in use.
        if (!is_loopback(o.listen)) discovery = start_discovery(o, server->port());
    } catch (const std::exception& error) {
        print_error(error.what());
        return kExitUsage;
    }
    const std::string shown =
        o.listen.find(':') != std::string::npos ? "[" + o.listen + "]" : o.listen;
    std::printf("Alpaca server on http://%s:%u/ (setup page /setup), %zu camera device%s\n",
                shown.c_str(), static_cast<unsigned>(server->port()), devices.size(),
                devices.size() == 1 ? "" : "s");
    for (const auto& device : devices)
        std::printf("  device %u: camera %s\n", device->number(),
                    device->camera_name().text.c_str());
    if (discovery)
        std::printf("Alpaca discovery on UDP port %u\n", static_cast<unsigned>(discovery->port()));
    else
        std::printf("No discovery: listening on loopback only (--listen 0.0.0.0 to be found)\n");
    // The loop below prints nothing, so without this a reader on a pipe might not see the address
    // until shutdown.
    std::fflush(stdout);
    while (!interrupt_flag().load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("Stopping: the cameras are disconnected\n");
    std::fflush(stdout);
    // Discovery stops first so that it no longer announces a server about to close; the devices go
    // only after the server has stopped.
    if (discovery) discovery->stop();
    server->stop();
    devices.clear();
    // The server's only way to end is Ctrl-C (or SIGTERM): the tool's status for it.
    return kExitInterrupted;
}

}  // namespace lunvex::tool
