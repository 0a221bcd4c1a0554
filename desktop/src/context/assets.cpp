/*
 * Holds the build-time asset table and hands out asset bytes on demand. Each stored entry is a
 * Brotli stream viewed in place; asset_bytes finds it by key and runs it through a fresh decoder
 * on every call. It returns nothing for a missing key or for a stream that is damaged, truncated
 * or followed by extra bytes. Page hash lookups return the global hashes followed by any that the
 * page adds.
 */
#include "context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace brindal::context {

namespace {

constexpr size_t kDecodeStep = 4096;

std::optional<std::string> brotli_decompress(std::string_view stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    // The output starts at the stored size and grows to keep at least kDecodeStep free bytes, at
    // least doubling each time, so a large expansion takes few reallocations.
    std::string out(stored.size(), '\0');
    size_t written = 0;
    const auto* next_in = reinterpret_cast<const uint8_t*>(stored.data());
    size_t avail_in = stored.size();
    while (true) {
        if (out.size() - written < kDecodeStep) out.resize(std::max(out.size() * 2, written + kDecodeStep));
        auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
        size_t avail_out = kDecodeStep;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // avail_out counts what the decoder left unused, so the difference is what this round
        // wrote.
        written += kDecodeStep - avail_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not what was stored.
                if (avail_in != 0) return std::nullopt;
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
        return std::nullopt;
    }
}

}  // namespace

AssetTable::AssetTable(std::map<std::string, std::string_view> assets,
                       std::vector<PageScriptHash> global_hashes,
                       std::map<std::string, std::vector<PageScriptHash>> page_hashes)
    : m_assets(assets.begin(), assets.end()),
      m_global_hashes(std::move(global_hashes)),
      m_page_hashes(page_hashes.begin(), page_hashes.end()) {}

std::optional<std::string> AssetTable::asset_bytes(std::string_view key) const {
    auto it = m_assets.find(key);
    if (it == m_assets.end()) return std::nullopt;
    return brotli_decompress(it->second);
}

std::vector<PageScriptHash> AssetTable::asset_page_hashes(std::string_view key) const {
    std::vector<PageScriptHash> hashes = m_global_hashes;
    if (auto it = m_page_hashes.find(key); it != m_page_hashes.end())
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
}

}  // namespace brindal::context
