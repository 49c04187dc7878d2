// An SVG (or gzipped SVGZ) drawn by librsvg, the desktop's own renderer, in a module of its own
// that the converter loads for the first SVG (librsvg brings cairo, pango and X's libraries), into a cairo surface of
// four times the size the picture takes in the icon, then area averaged: sixteen samples an icon
// pixel, so a stroke thinner than an icon pixel keeps its share of the colour.
#include "picture_module.h"

#include "picture_geometry.h"

#include <librsvg/rsvg.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kSamplesAcross = 4;

template <class T, void (*Free)(T*)>
struct Freed {
    T* p = nullptr;
    ~Freed() {
        if (p)
            Free(p);
    }
};
void unrefHandle(RsvgHandle* h) { g_object_unref(h); }

PictureRead pictureFailure(std::string reason) {
    PictureRead r;
    r.error = std::move(reason);
    return r;
}

PictureRead drawSvg(const std::string& bytes, int iconWidth, int iconHeight, bool fit) {
    GError* error = nullptr;
    Freed<RsvgHandle, unrefHandle> handle{rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error)};
    if (!handle.p) {
        std::string why = error ? error->message : "not a drawing";
        g_clear_error(&error);
        return pictureFailure("cannot be drawn (" + why + ")");
    }
    rsvg_handle_set_dpi(handle.p, 96);
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.p, &width, &height) || width <= 0 || height <= 0) {
        gboolean hasWidth, hasHeight, hasBox;
        RsvgLength w, h;
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle.p, &hasWidth, &w, &hasHeight, &h, &hasBox, &box);
        width = hasBox && box.width > 0 ? box.width : iconWidth;
        height = hasBox && box.height > 0 ? box.height : iconHeight;
    }
    Placement p = placePicture(int(width + 0.5), int(height + 0.5), iconWidth, iconHeight, fit);
    const int sw = p.width * kSamplesAcross, sh = p.height * kSamplesAcross;
    Freed<cairo_surface_t, cairo_surface_destroy> surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh)};
    Freed<cairo_t, cairo_destroy> cr{cairo_create(surface.p)};
    // The drawing's own viewport, stretched over the surface, as the picture is stretched over the icon.
    cairo_scale(cr.p, sw / width, sh / height);
    RsvgRectangle viewport{0, 0, width, height};
    if (!rsvg_handle_render_document(handle.p, cr.p, &viewport, &error)) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        return pictureFailure("cannot be drawn (" + why + ")");
    }
    cairo_surface_flush(surface.p);
    AreaAverage average(sw, sh, p.width, p.height);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(sw));
    const unsigned char* data = cairo_image_surface_get_data(surface.p);
    const int stride = cairo_image_surface_get_stride(surface.p);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < sw; ++x) { // cairo's pixels are premultiplied
            const std::uint32_t v = line[x], a = v >> 24;
            auto un = [&](int shift) { return a ? (((v >> shift) & 0xFF) * 255 + a / 2) / a : 0u; };
            row[std::size_t(x)] = a << 24 | un(16) << 16 | un(8) << 8 | un(0);
        }
        average.addRow(row.data());
    }
    PictureRead r;
    r.ok = true;
    r.picture = {p.width, p.height, average.result()};
    return r;
}

} // namespace

extern "C" void glyphwellDrawSvg(const std::string* bytes, int iconWidth, int iconHeight, bool fit, PictureRead* read) {
    try {
        *read = drawSvg(*bytes, iconWidth, iconHeight, fit);
    } catch (const std::bad_alloc&) {
        *read = pictureFailure("not enough memory");
    }
}
