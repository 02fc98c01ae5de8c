// The sensor's temperature under the cooler: it moves towards the set point at a fixed rate
// (a cooler cannot go below ambient minus its capacity, nor heat above ambient) and drifts back
// to ambient when cooling is off. Pure: time comes in as seconds.
#pragma once

namespace lunvex::sim {

struct ThermalSample {
    double temperature = 0;
    double power = 0;  // percent
};

class ThermalModel {
public:
    static constexpr double kCapacity = 45.0;  // the most the cooler holds below ambient

    ThermalModel(double ambient, double rate_per_s, double now_s);
    void enable(double setpoint, double now_s);
    void disable(double now_s);
    void set_ambient(double ambient, double now_s);
    ThermalSample sample(double now_s);
    bool cooling() const { return cooling_; }
    double setpoint() const { return setpoint_; }
    double ambient() const { return ambient_; }

private:
    void advance(double now_s);
    double target() const;

    double ambient_;
    double rate_;
    double temperature_;
    double setpoint_ = 0;
    bool cooling_ = false;
    double last_s_;
};

}  // namespace lunvex::sim
