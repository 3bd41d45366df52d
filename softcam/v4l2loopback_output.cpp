#include "v4l2loopback_output.h"

#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace reeltwine::softcam {

namespace {

constexpr int highest_device_number = 63;

bool is_loopback_device(int descriptor)
{
    v4l2_capability capability{};
    if (::ioctl(descriptor, VIDIOC_QUERYCAP, &capability) != 0)
        return false;
    return std::strcmp(reinterpret_cast<char const*>(capability.driver), "v4l2 loopback") == 0;
}

bool accepts_format(int descriptor, CameraFormat const& format)
{
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    wanted.fmt.pix.width = format.width;
    wanted.fmt.pix.height = format.height;
    wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    wanted.fmt.pix.bytesperline = format.width * 2;
    wanted.fmt.pix.sizeimage = format.width * format.height * 2;
    wanted.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    if (::ioctl(descriptor, VIDIOC_S_FMT, &wanted) != 0)
        return false;
    return wanted.fmt.pix.width == format.width && wanted.fmt.pix.height == format.height &&
           wanted.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV;
}

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// BT.601 limited range, the usual webcam encoding; chroma from the mean of the pair.
void bgr_to_yuyv(std::uint8_t const* bgr, std::uint32_t width, std::uint32_t height, std::uint8_t* yuyv)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; x += 2) {
            std::uint8_t const* left = bgr + (std::size_t{y} * width + x) * 3;
            std::uint8_t const* right = x + 1 < width ? left + 3 : left;
            auto luma = [](std::uint8_t const* p) { return clamp_byte(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16); };
            int r = (left[2] + right[2]) / 2, g = (left[1] + right[1]) / 2, b = (left[0] + right[0]) / 2;
            yuyv[0] = luma(left);
            yuyv[1] = clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            yuyv[2] = luma(right);
            yuyv[3] = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            yuyv += 4;
        }
    }
}

} // namespace

std::unique_ptr<V4l2LoopbackOutput> V4l2LoopbackOutput::open(CameraFormat const& format)
{
    for (int number = 0; number <= highest_device_number; ++number) {
        auto path = "/dev/video" + std::to_string(number);
        int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (is_loopback_device(descriptor) && accepts_format(descriptor, format))
            return std::unique_ptr<V4l2LoopbackOutput>(new V4l2LoopbackOutput(descriptor, format));
        ::close(descriptor);
    }
    return nullptr;
}

V4l2LoopbackOutput::V4l2LoopbackOutput(int descriptor, CameraFormat const& format)
    : m_descriptor(descriptor)
    , m_format(format)
    , m_yuyv(std::size_t{(format.width + 1) / 2} * 4 * format.height)
{
}

V4l2LoopbackOutput::~V4l2LoopbackOutput()
{
    ::close(m_descriptor);
}

void V4l2LoopbackOutput::write(std::span<std::uint8_t const> bgr)
{
    bgr_to_yuyv(bgr.data(), m_format.width, m_format.height, m_yuyv.data());
    // A frame the device cannot take now (no reader, buffers full) is simply dropped.
    [[maybe_unused]] auto written = ::write(m_descriptor, m_yuyv.data(), m_yuyv.size());
}

} // namespace reeltwine::softcam
