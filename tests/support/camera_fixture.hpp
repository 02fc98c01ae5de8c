// A simulated camera on the test's own loopback addresses, with the setup file in a temporary
// home: the rung of the fixture ladder that every integration test stands on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LunvexClient.h"
#include "lunvex_sim/camera_simulator.hpp"
#include "test_net.hpp"

// The rate at which the simulated cameras stream. A build whose receiver cannot keep the link
// rate (the Windows build under Wine shares one process between sender and receiver) sets a
// lower one.
#ifndef LUNVEX_TEST_STREAM_GBPS
#define LUNVEX_TEST_STREAM_GBPS 10.0
#endif

namespace lunvex::test {

inline constexpr double kTestStreamGbps = LUNVEX_TEST_STREAM_GBPS;

struct HandleDeleter {
    void operator()(lunvex_camera* camera) const { lunvex_camera_destroy(camera); }
};
using Handle = std::unique_ptr<lunvex_camera, HandleDeleter>;

inline Handle make_handle() {
    return Handle(lunvex_camera_create());
}

class SimulatedCameraTest : public ::testing::Test {
protected:
    // Override to change the camera before it starts.
    virtual void configure(sim::SimulatorConfig&) {}

    void SetUp() override {
        sim::SimulatorConfig config;
        config.camera_ip = net_.camera();
        config.host_ip = net_.host();
        config.stranger_ip = net_.stranger();
        config.link_gbps = kTestStreamGbps;
        configure(config);
        sim_ = std::make_unique<sim::CameraSimulator>(config);
        ASSERT_EQ(sim_->start(), 0);
        camera_ = make_handle();
        ASSERT_NE(camera_, nullptr);
    }

    void TearDown() override {
        camera_.reset();
        if (sim_) sim_->stop();
    }

    int32_t connect() {
        return lunvex_camera_connect(camera_.get(), net_.camera().c_str(), net_.host().c_str());
    }

    NetBlock net_;
    ScopedDataHome home_;
    std::unique_ptr<sim::CameraSimulator> sim_;
    Handle camera_;
};

}  // namespace lunvex::test
