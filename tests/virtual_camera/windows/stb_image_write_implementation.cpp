// stb_image_write's code for the test fixtures: on Linux it comes built in Debian's libstb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO // fixtures are written to memory
#include <stb_image_write.h>
