/*
 * Sends a camera's BGR pictures to a v4l2loopback video device as YUYV. open first checks that a
 * YUY2 picture layout exists for the size, then walks the device nodes in number order and keeps
 * the first one whose driver calls itself the loopback driver and that takes the size as an output
 * format. From then on the object owns that descriptor, and its destructor closes it. Each write
 * converts the frame into a buffer sized once from the layout, then writes the whole buffer to the
 * device in one call.
 */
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
    // A node that fails the capability query, such as a device of another kind, counts as not a
    // loopback device.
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
    // The driver may adjust the requested format instead of failing, so the checks after the call
    // refuse a changed size or pixel format. YUYV takes 2 bytes a pixel, so 640 x 480 asks for
    // rows of 1280 bytes and 614,400 bytes a picture.
    if (::ioctl(descriptor, VIDIOC_S_FMT, &wanted) != 0)
        return false;
    return wanted.fmt.pix.width == format.width && wanted.fmt.pix.height == format.height &&
           wanted.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV;
}

} // namespace

std::unique_ptr<V4l2LoopbackOutput> V4l2LoopbackOutput::open(CameraFormat const& format)
{
    auto layout = picture_layout(PixelFormat::Yuy2, static_cast<int>(format.width), static_cast<int>(format.height));
    if (layout.is_error())
        return nullptr;
    for (int number = 0; number <= highest_device_number; ++number) {
        auto path = "/dev/video" + std::to_string(number);
        // Non-blocking, so a write the device cannot take returns at once instead of stalling the
        // camera's caller.
        int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A node that does not exist or cannot be opened is skipped, and the scan goes on with the
        // next number.
        if (descriptor < 0)
            continue;
        if (is_loopback_device(descriptor) && accepts_format(descriptor, format))
            return std::unique_ptr<V4l2LoopbackOutput>(new V4l2LoopbackOutput(descriptor, layout.value()));
        ::close(descriptor);
    }
    return nullptr;
}

V4l2LoopbackOutput::V4l2LoopbackOutput(int descriptor, PictureLayout const& layout)
    : m_descriptor(descriptor)
    , m_layout(layout)
    , m_yuyv(layout.size)
{
}

V4l2LoopbackOutput::~V4l2LoopbackOutput()
{
    ::close(m_descriptor);
}

void V4l2LoopbackOutput::write(std::span<std::uint8_t const> bgr)
{
    m_converter.convert(bgr.data(), m_layout, m_yuyv.data());
    // A frame the device cannot take now (no reader, buffers full) is simply dropped.
    [[maybe_unused]] auto written = ::write(m_descriptor, m_yuyv.data(), m_yuyv.size());
}

} // namespace reeltwine::softcam
