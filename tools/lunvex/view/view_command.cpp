/*
 * Checks the options, connects and prepares the camera, then serves a view session over HTTP until
 * an interrupt. Requests are parsed by the view functions and passed to the session, whose answers
 * become JSON or tile bytes. In the other direction the session hands its messages to a callback,
 * and Pages sends them on to the open WebSockets. The routes hold references to the session and to
 * Pages, so both must outlive the server.
 */
#include "view_command.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "camera_meta.hpp"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "exposure_rule.hpp"
#include "http_server.hpp"
#include "interrupts.hpp"
#include "output_folder.hpp"
#include "report.hpp"
#include "secrets.hpp"
#include "view_page.hpp"
#include "view_session.hpp"

namespace lunvex::tool {
namespace {

using view::Answer;

// Every page's WebSocket, and the newest preview for a page that opens later.
class Pages {
public:
    // Registering the socket and copying the preview under one lock means no preview is missed:
    // one published earlier is in the copy, one published later finds the socket in the list. The
    // send waits until the lock is released.
    void add(const std::shared_ptr<http::WebSocket>& socket) {
        std::string preview;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            sockets_.push_back(socket);
            preview = newest_preview_;
        }
        if (!preview.empty()) socket->send(preview, true);
    }
    // Matches by pointer identity, and a socket that is not in the list is no error. A publish
    // that has already copied the list may still send to this socket once more.
    void remove(const std::shared_ptr<http::WebSocket>& socket) {
        const std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(sockets_, [&](const auto& s) { return s == socket; });
    }
    void publish(std::string message, bool binary) {
        std::vector<std::shared_ptr<http::WebSocket>> sockets;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            // Binary messages are previews and replace the one kept. Text messages are not kept,
            // since a page that opens is sent the current state by the "/live" handler.
            if (binary) newest_preview_ = message;
            // The copied shared pointers keep each socket alive through the loop below even if
            // remove runs meanwhile. Sending outside the lock also lets a send that ends in remove
            // on this thread take the lock without deadlock.
            sockets = sockets_;
        }
        for (const auto& socket : sockets) socket->send(message, binary);
    }

private:
    std::mutex lock_;  // guards sockets_ and newest_preview_
    std::vector<std::shared_ptr<http::WebSocket>> sockets_;
    std::string newest_preview_;
};

// 409 marks a request that was well formed but that the session turned down; input that does not
// parse gets 400 from refused instead.
http::Response answer_json(const Answer& answer) {
    return http::Response::json(answer.ok ? 200 : 409,
                                nlohmann::json{{"ok", answer.ok}, {"text", answer.text}}.dump());
}

http::Response refused(const std::string& problem) {
    return http::Response::json(400, nlohmann::json{{"ok", false}, {"text", problem}}.dump());
}

void add_routes(http::Server& server, view::ViewSession& session, Pages& pages) {
    server.files(view::page_files());
    server.route("GET", "/api/state", [&](const http::Request&) {
        return http::Response::json(200, session.state_json());
    });
    server.route("POST", "/api/control", [&](const http::Request& r) {
        const view::ControlOrProblem c = view::parse_control(r.body);
        return c.control ? answer_json(session.apply(*c.control)) : refused(c.problem);
    });
    server.route("GET", "/api/tile", [&](const http::Request& r) {
        const view::TileOrProblem t =
            view::parse_tile(r.query(), LUNVEX_FRAME_WIDTH, LUNVEX_FRAME_HEIGHT);
        if (!t.tile) return refused(t.problem);
        http::Response response;
        response.content_type = "application/octet-stream";
        // Any outcome but Done gives 410, and whatever was already written to response.body is
        // dropped with that response.
        if (session.tile(*t.tile, response.body) != view::ReadOutcome::Done) {
            return http::Response::json(410, R"({"ok":false,"text":"that frame is gone"})");
        }
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    });
    server.route("POST", "/api/save",
                 [&](const http::Request&) { return answer_json(session.save_frame()); });
    server.route("POST", "/api/record", [&](const http::Request& r) {
        std::string problem;
        const auto frames = view::parse_record(r.body, problem);
        return frames ? answer_json(session.record(*frames)) : refused(problem);
    });
    server.websocket(
        "/live", {[&](const std::shared_ptr<http::WebSocket>& socket, const http::Request&) {
                      // The state goes out before the socket joins Pages, so the page has it
                      // before the stored preview that add sends.
                      socket->send(session.state_json(), false);
                      pages.add(socket);
                  },
                  [&](const std::shared_ptr<http::WebSocket>&, std::string message, bool binary) {
                      // A page has only its window size to say here: binary messages and text that
                      // does not parse are ignored without an answer.
                      if (binary) return;
                      if (const auto size = view::parse_window(message)) session.set_window(*size);
                  },
                  [&](const std::shared_ptr<http::WebSocket>& socket) { pages.remove(socket); }});
}

bool loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// Returns the first problem found, or an empty string when the options can be used.
std::string check(const ViewOptions& o) {
    if (o.mode != "normal" && o.mode != "fast") return "--mode must be normal or fast";
    if (rules::choose_exposure(o.exposure_s, LUNVEX_SPEED_NORMAL).fit ==
        rules::ExposureFit::Refused) {
        return "--exposure " + rules::choose_exposure(o.exposure_s, LUNVEX_SPEED_NORMAL).text;
    }
    // The type already bounds the port at 65535, so only 0 is left to refuse.
    if (o.port == 0) return "--port must be 1 to 65535";
    return "";
}

// The camera set to the starting exposure and mode; the meta of its files read back.
bool prepare(lunvex_camera* handle, const Connected& camera, const ViewOptions& o,
             FrameMeta& meta) {
    const uint32_t speed = o.mode == "fast" ? LUNVEX_SPEED_FAST : LUNVEX_SPEED_NORMAL;
    // The camera is given the exposure the rule chose for this speed, choice.seconds(), not the
    // number as typed.
    const rules::ExposureChoice choice = rules::choose_exposure(o.exposure_s, speed);
    if (const int32_t s = lunvex_camera_set_exposure(handle, speed, choice.seconds(), 0); s != 0) {
        print_error(status_message("exposure setting of " + camera.camera_ip + " failed", s));
        return false;
    }
    std::string step;
    if (const int32_t s = read_camera_meta(handle, camera.camera_ip, meta, step); s != 0) {
        print_error(status_message(step + " of " + camera.camera_ip + " failed", s));
        return false;
    }
    // Nothing is checked after this call, so a failed temperature reading does not keep the view
    // from starting.
    refresh_temperature(handle, meta);
    return true;
}

}  // namespace

// The options are bound by reference and filled when the app parses, so `o` must live until then.
// The defaults shown in the help are the values `o` holds at this call.
CLI::App* add_view(CLI::App& app, ViewOptions& o, const std::string& footer) {
    CLI::App* view = app.add_subcommand(
        "view",
        "Serve a live view of the camera to a web browser: the frame with a stretch, 1:1 "
        "zoom, histogram, statistics, star figures for focusing, charts and controls, until "
        "Ctrl-C");
    add_camera_options(*view, o.camera, o.host_ip);
    view->add_option("--port", o.port, "TCP port of the page, 1 to 65535")->capture_default_str();
    view->add_option("--listen", o.listen,
                     "Address to listen on; any but loopback serves only a browser that opened "
                     "the link with the access token the tool prints")
        ->capture_default_str();
    view->add_option("--save-dir", o.save_dir,
                     "Folder for the frames the page saves and records (FITS); made if missing. "
                     "Without it the page cannot save");
    view->add_option("-e,--exposure", o.exposure_s, "Exposure time to begin with, in seconds")
        ->capture_default_str();
    view->add_option("--mode", o.mode, "normal or fast, to begin with")->capture_default_str();
    view->add_flag("--start", o.start, "Start exposing at once, without waiting for the page");
    view->footer(footer);
    return view;
}

int run_view(const ViewOptions& o) {
    if (const std::string problem = check(o); !problem.empty()) {
        print_error(problem);
        return kExitUsage;
    }
    // Done before connecting, so an unusable folder ends the command without touching the camera.
    // An empty save_dir skips it.
    if (!o.save_dir.empty()) {
        if (const auto problem = prepare_output_folder(o.save_dir)) {
            print_error(*problem);
            return kExitUsage;
        }
    }
    catch_interrupts();
    int exit_code = kExitOk;
    auto camera =
        connect_camera(*parse_camera_name(o.camera), o.host_ip, exit_code, Purpose::Frames);
    if (!camera) return exit_code;
    lunvex_camera* handle = camera->handle.get();
    FrameMeta meta;
    if (!prepare(handle, *camera, o, meta)) return kExitCamera;
    http::ServerConfig config;
    config.address = o.listen;
    config.port = o.port;
    // A tile is at most 1024 x 1024 pixels of 2 bytes; a page sends only small forms.
    config.limits.body_bytes = 4 * 1024;
    const bool open_beyond = !loopback(o.listen);
    // The token must be in config before the server is built from it; the printed link below
    // carries the same one.
    if (open_beyond) config.gate.token = http::make_token();
    Pages pages;
    // Copied now because the next statement moves the camera into the session, and the link
    // message still needs the address.
    const std::string ip = camera->camera_ip;
    view::ViewSession session(
        std::move(*camera), meta, o.save_dir,
        [&](std::string message, bool binary) { pages.publish(std::move(message), binary); });
    http::Server server(config);
    add_routes(server, session, pages);
    // A failed start ends the command here, before the session has been started.
    try {
        server.start();
    } catch (const std::runtime_error& error) {
        print_error(error.what());
        return kExitUsage;
    }
    session.start();
    // The mode is applied before Run, so that with both options exposing begins in fast mode.
    if (o.mode == "fast") session.apply(view::SetMode{view::Speed::Fast});
    if (o.start) session.apply(view::Run{true});
    const std::string host =
        o.listen.find(':') != std::string::npos ? "[" + o.listen + "]" : o.listen;
    std::string link = "http://" + host + ":" + std::to_string(server.port()) + "/";
    if (open_beyond) {
        link += "?token=" + config.gate.token;
        std::printf(
            "listening beyond loopback on %s port %u: only a browser that opens this "
            "link (it sets a cookie) is served\n",
            o.listen.c_str(), static_cast<unsigned>(server.port()));
    }
    std::printf("live view of %s at %s (Ctrl-C ends)\n", ip.c_str(), link.c_str());
    // Piped output is block buffered, so without the flush the link could stay unseen while the
    // view runs.
    std::fflush(stdout);
    while (!interrupt_flag().load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The server stops first, because its handlers call into the session.
    server.stop();
    session.stop();
    std::printf("live view ended\n");
    // The wait ends only on the interrupt flag, so a view that ran reports kExitInterrupted, not
    // kExitOk.
    return kExitInterrupted;
}

}  // namespace lunvex::tool
