// stb_image's code itself: on Linux it comes built in Debian's libstb, which has no
// Windows form.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO // pictures arrive in memory
#include <stb_image.h>
