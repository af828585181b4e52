// Shaders as materials: the shader scripts read by the kit's shader rules
// (the definition read last counts, as in the renderer), the image a shader
// draws from, embedded as PNG or JPEG.
#include <algorithm>

#include "exporter.h"
#include "zymd3/png.h"
#include "zymd3/text.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// A system header: its own warnings are not ours.
#include <stb/stb_image.h>

namespace zygltf {
namespace {

// Larger images are no game's: the search path refuses such entries too.
constexpr std::size_t kImageLimit = std::size_t{1} << 28;

// An image ready for the file: PNG or JPEG bytes.
struct Picture {
    std::vector<uint8_t> bytes;
    std::string mime;
};

// The file's bytes as they go into a glTF: PNG and JPEG as they are, any
// other image (TGA) decoded and written as PNG. No value for a file that
// will not read or decode.
// Images past these are refused before they are decoded: the game's own
// largest side, and a pixel count per image and per export that keeps a
// small hostile pack from costing gigabytes (kMaxExportPixels).
constexpr int kMaxImageSide = 8192;
constexpr long long kMaxImagePixels = 1ll << 24;

std::optional<Picture> LoadPicture(const zymd3::ContentSource& source, const std::string& file, long long& pixelsLeft) {
    zymd3::Findings ignored;
    auto bytes = source.Read(file, kImageLimit, ignored);
    if (!bytes || bytes->size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const std::string lower = zymd3::Lower(file);
    auto endsWith = [&](const char* ext) {
        const std::string e(ext);
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".png")) return Picture{std::move(*bytes), "image/png"};
    if (endsWith(".jpg") || endsWith(".jpeg")) return Picture{std::move(*bytes), "image/jpeg"};
    int w = 0, h = 0, c = 0;
    if (!stbi_info_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &c) || w <= 0 || h <= 0 ||
        w > kMaxImageSide || h > kMaxImageSide)
        return std::nullopt;
    const long long count = static_cast<long long>(w) * h;
    if (count > kMaxImagePixels || count > pixelsLeft) return std::nullopt;
    pixelsLeft -= count;
    unsigned char* pixels = stbi_load_from_memory(bytes->data(), static_cast<int>(bytes->size()), &w, &h, &c, 0);
    if (!pixels) return std::nullopt;
    Picture pic{{}, "image/png"};
    const bool ok = c >= 1 && c <= 4 && zymd3::EncodePng(pixels, w, h, c, pic.bytes, ignored);
    stbi_image_free(pixels);
    if (!ok) return std::nullopt;
    return pic;
}

// The last component of a name, without its extension.
std::string Stem(const std::string& name) {
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    const auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string FolderOf(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

const zymd3::ContentSource* Exporter::ContentOf(std::size_t part) const {
    return parts_[part].content ? parts_[part].content : o_.content;
}

zymd3::ShaderLibrary* Exporter::ShadersOf(const zymd3::ContentSource* source) {
    if (!source) return nullptr;
    auto& lib = shaders_[source];
    if (!lib) lib = std::make_unique<zymd3::ShaderLibrary>(*source);
    return lib.get();
}

// The texture of an image file, made on first use; -1 when it will not load.
int Exporter::Texture(const std::string& imageName) {
    const zymd3::ContentSource* source = ContentOf(part_);
    zymd3::ShaderLibrary* lib = ShadersOf(source);
    std::optional<std::string> file = lib ? lib->ImageFor(imageName) : std::nullopt;
    if (file && file->empty()) return -1;  // needs no file
    const std::string image = lib && lib->FirstImage(imageName) ? *lib->FirstImage(imageName) : imageName;
    // A loose model may carry its images beside it.
    if (!file && source && !parts_[part_].file.empty()) {
        const std::string folder = FolderOf(parts_[part_].file);
        const std::string base = image.substr(image.find_last_of("/\\") + 1);
        file = zymd3::FindImageFile(*source, folder.empty() ? base : folder + "/" + base);
    }
    if (!file) return -1;
    const std::string key = zymd3::Lower(*file);
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    auto pic = LoadPicture(*source, *file, pixelsLeft_);
    if (!pic) return -1;
    Json entry = {{"name", Stem(image)}};
    if (o_.binary) {
        entry["bufferView"] = buf_.AddView(doc_, pic->bytes);
        entry["mimeType"] = pic->mime;
        out_.imageBytes += pic->bytes.size();
    } else {
        const std::string name = o_.stem + "_" + std::to_string(doc_.contains("images") ? doc_["images"].size() : 0) +
                                 (pic->mime == "image/png" ? ".png" : ".jpg");
        entry["uri"] = name;
        out_.beside.emplace_back(name, std::move(pic->bytes));
    }
    doc_["images"].push_back(std::move(entry));
    if (!doc_.contains("samplers"))
        doc_["samplers"] =
            Json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    doc_["textures"].push_back({{"sampler", 0}, {"source", doc_["images"].size() - 1}});
    const int texture = static_cast<int>(doc_["textures"].size() - 1);
    textures_[key] = texture;
    return texture;
}

// The material of a shader or image name, made on first use.
int Exporter::Material(const std::string& shader) {
    const std::string key = zymd3::Lower(shader);
    if (const auto it = materials_.find(key); it != materials_.end()) return it->second;
    zymd3::ShaderLibrary* lib = ShadersOf(ContentOf(part_));
    const zysh::ShaderScript* script = lib && !shader.empty() ? lib->Find(shader) : nullptr;
    // Defaults left out: a file is mostly its JSON when the model is small.
    Json m = Json::object();
    if (!shader.empty()) m["name"] = shader;
    m["pbrMetallicRoughness"] = {{"metallicFactor", 0}};
    const int texture = shader.empty() ? -1 : Texture(shader);
    const bool needsNoFile = lib && !shader.empty() && lib->ImageFor(shader) && lib->ImageFor(shader)->empty();
    if (texture >= 0)
        m["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
    else if (!shader.empty() && !needsNoFile)
        zymd3::Warn(findings_, "IMAGE_MISSING", "no image for shader \"" + shader + "\": its material has no texture",
                    {{"part", static_cast<long long>(part_)}});
    if (script && !script->stages.empty()) {
        const zysh::Stage& first = script->stages[0];
        if (first.alphaTest != zysh::AlphaTest::None) {
            m["alphaMode"] = "MASK";
            if (first.alphaTest == zysh::AlphaTest::Gt0) m["alphaCutoff"] = 0.01;
        } else if (first.blended) {
            m["alphaMode"] = "BLEND";
        }
    }
    if (script && script->cull == zysh::Cull::None) m["doubleSided"] = true;
    if (!shader.empty()) m["extras"] = {{"shader", shader}};
    doc_["materials"].push_back(std::move(m));
    const int index = static_cast<int>(doc_["materials"].size() - 1);
    materials_[key] = index;
    return index;
}

}  // namespace zygltf
