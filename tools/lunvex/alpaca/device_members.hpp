// The camera device's members by name: what a GET or a PUT of /api/v1/camera/N/<member> does,
// with the parameters each one needs read from the form as the standard names them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alpaca_protocol.hpp"
#include "camera_device.hpp"

namespace lunvex::alpaca {

struct MemberAnswer {
    enum class Kind { outcome, bad_request, image } kind = Kind::outcome;
    Outcome outcome;
    std::string problem;                 // for bad_request: the 400's text
    std::shared_ptr<const Image> image;  // for image
};

MemberAnswer run_member(CameraDevice& device, bool put, const std::string& member,
                        const http::Form& form);

// The names of every member the device answers, for the docs test and the tests.
std::vector<std::string> member_names();

// The names `action` takes, as supportedactions lists them.
std::vector<std::string> action_names();

}  // namespace lunvex::alpaca
