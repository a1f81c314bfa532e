// A tank as the probe sees it: a liquid surface, a water layer at the bottom and
// a temperature field that is stratified in the liquid and warmer or colder in
// the gas above it. Everything is a smooth function of simulated time and of
// numbers drawn once from the seed, so a seed and a time give one answer.
#pragma once

#include <array>
#include <cstdint>

namespace ddc::sim {

class TankModel {
public:
    explicit TankModel(uint64_t seed);

    void advance(double seconds);
    double time() const { return time_; }

    double level_m() const;                        // liquid surface above the tank bottom
    double water_m() const;                        // water layer thickness
    double temperature_c(double height_m) const;   // true temperature at a height
    double element_scatter_c(int element) const { return scatter_[static_cast<std::size_t>(element)]; }
    // Moves the surface so that it stands at `level` now and keeps drifting from there.
    void set_level(double level_m);

    // What a saved state needs besides the seed: the clock and the surface moved by set_level.
    double level_base_m() const { return level_base_; }
    void restore(double time, double level_base_m);

private:
    double time_ = 0.0;
    double level_base_, level_amplitude_, level_period_, level_phase_;
    double liquid_base_, liquid_amplitude_, liquid_period_, liquid_phase_;
    double gas_base_, gas_amplitude_, gas_period_, gas_phase_;
    double water_base_, water_amplitude_, water_phase_;
    std::array<double, 17> scatter_{};
};

}  // namespace ddc::sim
