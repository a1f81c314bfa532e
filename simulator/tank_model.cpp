/*
 * Draws every shape parameter of a tank once from the seed, then computes level, water layer and
 * temperatures as sine waves of the simulated clock around those drawn bases. The draws happen in
 * a fixed order, so one seed always gives the same tank. A saved state holds only the clock and
 * the level base, and every other parameter is drawn again from the seed. Inserting, removing or
 * reordering a draw therefore changes every tank rebuilt from a saved state.
 */
#include "simulator/tank_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ddc::sim {
namespace {

// splitmix64: small, well mixed, and identical on every platform.
struct Draw {
    uint64_t state;
    double next() {  // uniform in [0, 1)
        // Each call adds the fixed increment to the state and mixes the result, so the sequence
        // depends only on the seed and on how many draws came before.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Shifting right by 11 keeps the top 53 bits, which a double holds exactly, so the
        // quotient lies in [0, 1) and never reaches 1.
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }
    // Maps the draw linearly onto [lo, hi). For example, in(3.0, 6.0) with next() at 0.5 gives
    // 4.5.
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Periods are in seconds, like t. The result lies in [-1, 1].
double wave(double t, double period, double phase) {
    return std::sin(2.0 * std::numbers::pi * t / period + phase);
}

constexpr double kHour = 3600.0;
constexpr double kLiquidGradient = 0.04;  // degC per metre, cooler towards the bottom
constexpr double kGasGradient = 0.6;      // degC per metre, towards the roof

}  // namespace

TankModel::TankModel(uint64_t seed) {
    Draw d{seed};
    level_base_ = d.in(3.0, 6.0);
    level_amplitude_ = d.in(0.2, 0.6);
    level_period_ = d.in(10.0, 14.0) * kHour;
    level_phase_ = d.in(0.0, 2.0 * std::numbers::pi);
    liquid_base_ = d.in(15.0, 35.0);
    liquid_amplitude_ = d.in(0.3, 1.0);
    liquid_period_ = d.in(5.0, 8.0) * kHour;
    liquid_phase_ = d.in(0.0, 2.0 * std::numbers::pi);
    // The gas base is drawn relative to the liquid base, from 6 °C below it to 4 °C above it.
    gas_base_ = liquid_base_ + d.in(-6.0, 4.0);
    gas_amplitude_ = d.in(1.5, 4.0);
    gas_period_ = 24.0 * kHour;
    gas_phase_ = d.in(0.0, 2.0 * std::numbers::pi);
    water_base_ = d.in(0.05, 0.15);
    water_amplitude_ = d.in(0.002, 0.01);
    water_phase_ = d.in(0.0, 2.0 * std::numbers::pi);
    // There is one fixed offset in ±0.05 °C for each of the 17 elements. These are drawn last, so
    // they follow all the shape parameters in the sequence.
    for (auto& s : scatter_) s = d.in(-0.05, 0.05);
}

void TankModel::advance(double seconds) {
    // A zero or negative step is ignored, so the clock only moves forward here. Only restore can
    // set it back.
    if (seconds > 0) time_ += seconds;
}

double TankModel::level_m() const {
    // The clamp keeps the surface at or above the bottom when set_level has pushed the base low.
    return std::max(0.0, level_base_ + level_amplitude_ * wave(time_, level_period_, level_phase_));
}

double TankModel::water_m() const {
    return std::max(0.0, water_base_ + water_amplitude_ * wave(time_, 48.0 * kHour, water_phase_));
}

double TankModel::temperature_c(double h) const {
    const double level = level_m();
    // At or below the surface, the temperature falls with depth from the surface temperature. For
    // example, with the level at 4 m, the surface at 25 °C and h at 1 m, the result is 25 − 0.04·3
    // = 24.88. Above the surface, it rises 0.6 °C per metre from the gas temperature.
    if (h <= level) {
        const double surface = liquid_base_ + liquid_amplitude_ * wave(time_, liquid_period_, liquid_phase_);
        return surface - kLiquidGradient * (level - h);
    }
    const double gas = gas_base_ + gas_amplitude_ * wave(time_, gas_period_, gas_phase_);
    return gas + kGasGradient * (h - level);
}

void TankModel::set_level(double level) {
    // Only the base moves, so the wave keeps its phase. For example, with level_m() at 4.3 and a
    // target of 5.0, the base grows by 0.7 and the surface then oscillates around the new base.
    level_base_ += level - level_m();
}

void TankModel::restore(double time, double level_base) {
    // The seed-drawn parameters are left as the constructor made them. Only the clock and the base
    // come from the saved state.
    time_ = time;
    level_base_ = level_base;
}

}  // namespace ddc::sim
