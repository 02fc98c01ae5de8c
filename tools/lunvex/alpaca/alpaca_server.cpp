/*
 * Answers HTTP requests for the camera devices by turning each one into a call on a device and its
 * outcome into a response. A device request passes the path, device, form and transaction id
 * checks in that order before the member runs, and the result leaves as JSON, as ImageBytes or as
 * a streamed image. Malformed requests get HTTP 400 in plain text, while a member that fails still
 * gets HTTP 200 with the error number in the body. The management and setup handlers read the same
 * device list, and the device and management answers draw their server transaction ids from one
 * atomic counter.
 */
#include "alpaca_server.hpp"

#include <cstdio>

#include "LunvexClient.h"
#include "device_members.hpp"

namespace lunvex::alpaca {
namespace {

http::Response bad_request(std::string text) {
    return http::Response::text(400, std::move(text) + "\n");
}

// Goes through the input once, so the ampersands it writes itself are not escaped again. Both
// kinds of quote are replaced too, which keeps the result usable inside an attribute.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A GET's parameters are in the query, a PUT's in the form body.
std::optional<http::Form> parameters_of(const http::Request& request) {
    return http::parse_form(request.method == "PUT" ? std::string_view(request.body)
                                                    : request.query());
}

}  // namespace

// The fixed part is 24 characters and the serial number fills the last 12 as hex digits: serial
// 255 ends in 0000000000ff. With the closing null that is 37 bytes of the 40.
std::string unique_id(uint64_t serial) {
    char text[40];
    // The mask keeps the low 48 bits, as %012llx pads to 12 digits but would print more for a
    // larger number and break the UUID form.
    std::snprintf(text, sizeof text, "4c766e78-6361-4d00-8000-%012llx",
                  static_cast<unsigned long long>(serial & 0xFFFFFFFFFFFFULL));
    return text;
}

// The device list is held by reference and the handlers capture this, so the list must outlive the
// server and the server must stay where it was built. Routes are registered here, before start()
// is called.
AlpacaServer::AlpacaServer(std::vector<std::unique_ptr<CameraDevice>>& devices,
                           http::ServerConfig config)
    : devices_(devices), server_(std::move(config)) {
    const auto api = [this](const http::Request& r) { return device_api(r); };
    http::RouteOptions options;
    options.prefix = true;
    server_.route("GET", "/api/v1/", api, options);
    server_.route("PUT", "/api/v1/", api, options);
    for (const char* what : {"/management/apiversions", "/management/v1/description",
                             "/management/v1/configureddevices"}) {
        // Each handler captures its own copy of the path, which management() later uses to tell
        // the three requests apart.
        const std::string name = what;
        server_.route("GET", name,
                      [this, name](const http::Request& r) { return management(r, name); });
    }
    const auto setup = [this](const http::Request& r) { return setup_page(r); };
    server_.route("GET", "/setup", setup);
    http::RouteOptions pages;
    pages.prefix = true;
    server_.route("GET", "/setup/v1/camera/", setup, pages);
}

// Whatever is refused before run_member touches no device and takes no server transaction id.
http::Response AlpacaServer::device_api(const http::Request& request) {
    const auto path = parse_device_path(request.path());
    if (!path) return bad_request("not a device path: /api/v1/camera/N/member, in lower case");
    // The number is checked against the list before it is used as an index: with two devices, 0
    // and 1 pass and 2 is refused.
    if (path->device_type != "camera" || path->device_number >= devices_.size())
        return bad_request("no device " + path->device_type + " " +
                           std::to_string(path->device_number) + " here");
    const auto form = parameters_of(request);
    if (!form) return bad_request("the parameters are not readable form text");
    std::string problem;
    const Transaction transaction = read_transaction(*form, problem);
    if (!problem.empty()) return bad_request(problem);
    CameraDevice& device = *devices_[path->device_number];
    const MemberAnswer answer = run_member(device, request.method == "PUT", path->member, *form);
    // Taken once the member has run, so ids follow the order in which members finish, not the
    // order of arrival. A request that the member finds malformed uses up an id without showing
    // it.
    const uint32_t id = next_id();
    if (answer.kind == MemberAnswer::Kind::bad_request) return bad_request(answer.problem);
    const bool image_bytes = accepts_image_bytes(request.header("accept"));
    if (answer.kind == MemberAnswer::Kind::image)
        return image_answer(answer.image, image_bytes, transaction, id);
    // A real image has already been answered above, so what arrives here for imagearray is an
    // outcome without pixels.
    if (path->member == "imagearray" && image_bytes) {
        // An error in the ImageBytes form: the header with the number, then the message.
        ImageBytesHeader header;
        header.error = answer.outcome.error;
        header.client_transaction_id = transaction.client_transaction_id;
        header.server_transaction_id = id;
        const auto bytes = image_bytes_header(header);
        http::Response response;
        response.content_type = "application/imagebytes";
        // The dimensions stay 0 and the text follows the 44 bytes directly: a message of 10 bytes
        // makes a body of 54.
        response.body.assign(bytes.begin(), bytes.end());
        response.body += answer.outcome.message;
        return response;
    }
    return http::Response::json(200, answer_json(answer.outcome, transaction, id));
}

// The pixels are produced after this returns, so the producer is given the shared pointer and not
// a plain reference to the image.
http::Response AlpacaServer::image_answer(const std::shared_ptr<const Image>& image,
                                          bool image_bytes, const Transaction& transaction,
                                          uint32_t server_id) {
    http::Response response;
    if (image_bytes) {
        response.content_type = "application/imagebytes";
        // Two bytes per pixel after the header: 100 by 50 pixels give 44 + 10000 = 10044. The cast
        // comes first so that the product is formed in 64 bits. The JSON form sets no length, as
        // its size depends on how many digits each value has.
        response.stream_length =
            kImageBytesHeader + static_cast<uint64_t>(image->width) * image->height * 2;
        response.stream = image_bytes_body(image, transaction.client_transaction_id, server_id);
    } else {
        response.content_type = "application/json";
        response.stream = image_json_body(image, transaction.client_transaction_id, server_id);
    }
    return response;
}

http::Response AlpacaServer::management(const http::Request& request, const std::string& what) {
    const auto form = http::parse_form(request.query());
    if (!form) return bad_request("the parameters are not readable form text");
    std::string problem;
    const Transaction transaction = read_transaction(*form, problem);
    if (!problem.empty()) return bad_request(problem);
    nlohmann::json value;
    if (what == "/management/apiversions") {
        // Built with json::array so that the single version stays a list, [1], and does not become
        // a bare number.
        value = nlohmann::json::array({1});
    } else if (what == "/management/v1/description") {
        value = {{"ServerName", "lunvex alpaca"},
                 {"Manufacturer", "Lunvex"},
                 {"ManufacturerVersion", LUNVEX_VERSION_STRING},
                 {"Location", ""}};
    } else {
        // Made an array before the loop, so that a server without devices answers [] and not null.
        value = nlohmann::json::array();
        for (const auto& device : devices_) {
            const auto id = device->identity();
            value.push_back({{"DeviceName", "Lunvex " + device->camera_name().text},
                             {"DeviceType", "Camera"},
                             {"DeviceNumber", device->number()},
                             {"UniqueID", id.serial ? unique_id(*id.serial) : ""}});
        }
    }
    return http::Response::json(200, answer_json(Outcome::of(value), transaction, next_id()));
}

// Shows the devices and changes nothing. The plain setup path lists them all, a device's own path
// only that one.
http::Response AlpacaServer::setup_page(const http::Request& request) {
    std::optional<uint32_t> only;
    const std::string_view path = request.path();
    if (path != "/setup") {
        // Rewrites the path so that the device API's parser applies its number rules here too:
        // /setup/v1/camera/0/setup is read as /api/v1/camera/0/setup, device 0 with member
        // "setup".
        const auto device = parse_device_path(
            "/api/v1/camera/" +
            std::string(path.substr(std::string_view("/setup/v1/camera/").size())));
        if (!device || device->member != "setup" || device->device_number >= devices_.size())
            return http::Response::text(404, "Not found.\n");
        only = device->device_number;
    }
    std::string rows;
    for (const auto& device : devices_) {
        // Matches the device's own number, while the check above and device_api go by position in
        // the list, so device N has to stand at index N.
        if (only && device->number() != *only) continue;
        const auto id = device->identity();
        rows += "<tr><td>" + std::to_string(device->number()) + "</td><td>" +
                html_escape(device->camera_name().text) + "</td><td>" +
                html_escape(id.camera_ip.empty() ? "(found by serial number)" : id.camera_ip) +
                "</td><td>" + html_escape(id.host_ip.empty() ? "(the camera's own)" : id.host_ip) +
                "</td><td>" + (id.serial ? std::to_string(*id.serial) : "unknown") + "</td><td>" +
                html_escape(id.state) + "</td></tr>\n";
    }
    http::Response response = http::Response::text(
        200,
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>lunvex alpaca "
        "setup</title></head><body><h1>lunvex alpaca</h1>\n<p>Cameras are set up on the "
        "command line of <code>lunvex alpaca</code>; this page shows them.</p>\n<table>"
        "<tr><th>Device</th><th>Named</th><th>Camera address</th><th>Host address</th>"
        "<th>Serial</th><th>State</th></tr>\n" +
            rows + "</table></body></html>\n");
    response.content_type = "text/html; charset=utf-8";
    // The page loads no script, style or image, so the browser can be told to refuse them all.
    response.headers.emplace_back("Content-Security-Policy", "default-src 'none'");
    // The state column changes as cameras come and go, so a stored copy would soon be wrong.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}  // namespace lunvex::alpaca
