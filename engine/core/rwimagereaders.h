// Image file readers: TGA, BMP and PNG files into new images with their own
// pixels. Registered by the game with RwImageAddFileFormat for "tga", "bmp"
// and "png", readers only.
#pragma once

#include "engine/core/rwimage.h"
#include "engine/core/rwtypes.h"

RwImage* RwImageReadTGA(const RwChar* imageName);
RwImage* RwImageReadBMP(const RwChar* imageName);
RwImage* RwImageReadPNG(const RwChar* imageName);

// The decoders behind them, reading from the current position of an open
// stream to the end of the picture; the stream stays open.
RwImage* _rwImageReadTGAStream(RwStream* stream);
RwImage* _rwImageReadBMPStream(RwStream* stream);
RwImage* _rwImageReadPNGStream(RwStream* stream);
