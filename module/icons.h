// The two icons, drawn at compile time: the maker's 32 x 32 mark and the device's 48 x 48 picture
// (a probe in a tank with its temperature spots). 24 bits per pixel, rows top-down, blue-green-red.
#pragma once

#include <array>
#include <cstdint>

namespace ddc::module::icons {

struct Rgb {
    std::uint8_t r, g, b;
};

template <int W, int H, class Paint>
constexpr std::array<std::uint8_t, W * H * 3> render(Paint paint) {
    std::array<std::uint8_t, W * H * 3> out{};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb c = paint(x, y);
            auto at = static_cast<std::size_t>((y * W + x) * 3);
            out[at] = c.b;
            out[at + 1] = c.g;
            out[at + 2] = c.r;
        }
    return out;
}

constexpr bool inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
// Within radius r of (cx, cy), coordinates in half pixels so centres may fall between pixels.
constexpr bool within(int x, int y, int cx2, int cy2, int r2) {
    int dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
    return dx * dx + dy * dy <= r2 * r2;
}

constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kNavy{0x1F, 0x3A, 0x6E};
constexpr Rgb kOrange{0xF0, 0x8A, 0x24};

// Square 1..30 with corners rounded to a radius of 5 pixels.
constexpr bool rounded_square(int x, int y) {
    if (!inside(x, y, 1, 1, 30, 30)) return false;
    int cx = x < 6 ? 6 : x > 25 ? 25 : x;
    int cy = y < 6 ? 6 : y > 25 ? 25 : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25;
}

// A rounded navy square with a white "T" over an orange bar.
constexpr Rgb maker_pixel(int x, int y) {
    if (!rounded_square(x, y)) return kWhite;
    if (inside(x, y, 7, 7, 24, 10) || inside(x, y, 14, 11, 17, 23)) return kWhite;
    if (inside(x, y, 7, 25, 24, 26)) return kOrange;
    return kNavy;
}

constexpr Rgb kBackground{0xF4, 0xF6, 0xF8};
constexpr Rgb kTankWall{0x5A, 0x64, 0x70};
constexpr Rgb kGas{0xE8, 0xEE, 0xF4};
constexpr Rgb kLiquid{0xB9, 0xD8, 0xF2};
constexpr Rgb kSteel{0x80, 0x88, 0x92};
constexpr Rgb kFlange{0x3C, 0x44, 0x4E};
// Spots from the cool top of the tank to the warm bottom.
constexpr std::array<Rgb, 4> kSpots{{{0x2B, 0x6C, 0xD9}, {0x2F, 0xB3, 0x6B}, {0xF2, 0xA9, 0x1D}, {0xD9, 0x36, 0x2B}}};

constexpr Rgb device_pixel(int x, int y) {
    for (int i = 0; i < 4; ++i)
        if (within(x, y, 48, 2 * (18 + 8 * i) + 1, 7)) return kSpots[static_cast<std::size_t>(i)];
    if (inside(x, y, 18, 3, 29, 7)) return kFlange;
    if (inside(x, y, 22, 8, 25, 44)) return kSteel;
    if (inside(x, y, 6, 10, 41, 46)) {
        if (x <= 7 || x >= 40 || y >= 45) return kTankWall;
        return y >= 26 ? kLiquid : kGas;
    }
    return kBackground;
}

inline constexpr int kMakerSize = 32;
inline constexpr int kDeviceSize = 48;
inline constexpr auto kMaker = render<kMakerSize, kMakerSize>(maker_pixel);
inline constexpr auto kDevice = render<kDeviceSize, kDeviceSize>(device_pixel);

}  // namespace ddc::module::icons
