#include "platform/file_icon.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

// MRC: what is created here is released here; the rest is autoreleased into the pool.
namespace pivra {

namespace {

constexpr int kMaxSide = 1024;

// The icon the workspace shows for `path`, or nil; autoreleased.
NSImage* WorkspaceIcon(const std::string& path) {
    // The path's bytes as the file system names them; a name that is not UTF-8 must not
    // become a nil string.
    NSString* file =
        [[NSFileManager defaultManager] stringWithFileSystemRepresentation:path.c_str()
                                                                    length:path.size()];
    if (file == nil) return nil;
    // Documented as safe from any thread; the workers call it.
    return [[NSWorkspace sharedWorkspace] iconForFile:file];
}

// `icon` drawn scaled into a transparent square of `side` pixels, straight-alpha RGBA.
std::optional<std::vector<uint8_t>> Draw(NSImage* icon, int side) {
    // The image picks the representation that suits this many pixels.
    NSRect wanted = NSMakeRect(0, 0, side, side);
    CGImageRef image = [icon CGImageForProposedRect:&wanted context:nil hints:nil];
    if (image == nullptr) return std::nullopt;

    std::vector<uint8_t> pixels(static_cast<std::size_t>(side) * side * 4, 0);
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    if (space == nullptr) return std::nullopt;
    // Bytes R, G, B, A in memory, alpha premultiplied (the only RGBA form with alpha that
    // bitmap contexts take); the first row in memory is the top of the image.
    CGContextRef context = CGBitmapContextCreate(
        pixels.data(), static_cast<size_t>(side), static_cast<size_t>(side), 8,
        static_cast<size_t>(side) * 4, space,
        static_cast<CGBitmapInfo>(kCGImageAlphaPremultipliedLast) | kCGBitmapByteOrder32Big);
    CGColorSpaceRelease(space);
    if (context == nullptr) return std::nullopt;
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextDrawImage(context, CGRectMake(0, 0, side, side), image);
    CGContextRelease(context);

    // Back to straight alpha, the form the rest of the program keeps.
    for (std::size_t k = 0; k + 3 < pixels.size(); k += 4) {
        const unsigned alpha = pixels[k + 3];
        if (alpha == 0 || alpha == 255) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned v = (pixels[k + c] * 255u + alpha / 2) / alpha;
            pixels[k + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return pixels;
}

}  // namespace

bool HasFileIconService() {
    return true;
}

std::optional<std::vector<uint8_t>> FileIconPixels(const std::string& path, int side) {
    auto images = FileIconPixelsAt(path, {side});
    if (!images) return std::nullopt;
    return std::move(images->front());
}

std::optional<std::vector<std::vector<uint8_t>>> FileIconPixelsAt(const std::string& path,
                                                                  const std::vector<int>& sides) {
    if (path.empty() || sides.empty()) return std::nullopt;
    for (int side : sides) {
        if (side <= 0 || side > kMaxSide) return std::nullopt;
    }
    @autoreleasepool {
        NSImage* icon = WorkspaceIcon(path);
        if (icon == nil) return std::nullopt;
        std::vector<std::vector<uint8_t>> images;
        images.reserve(sides.size());
        for (int side : sides) {
            auto pixels = Draw(icon, side);
            if (!pixels) return std::nullopt;
            images.push_back(std::move(*pixels));
        }
        return images;
    }
}

}  // namespace pivra
