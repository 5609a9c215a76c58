// MD5 and SHA-1 throughput of the framework's own digests over one 256 MiB buffer, next
// to OpenSSL's EVP digests of the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "libzorvel/Utilities/Md5.h"
#include "libzorvel/Utilities/Sha1.h"

namespace
{
constexpr size_t buffer_size = 256u << 20;

// Bytes without a NUL (CMD5::String digests up to the first), terminated.
const std::string& buffer()
{
    // Built once, on the first call. Each benchmark fetches the buffer before its loop, so
    // generating it is not timed.
    static const std::string bytes = [] {
        std::string b(buffer_size, '\0');
        // The xorshift seed must not be zero, since a state of zero stays zero for ever.
        uint32_t x = 2463534242u;
        for (char& c : b)
        {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            // Maps the remainder 0 to 1 and 254 to 255, so no byte can be zero and CMD5::String
            // reads the full buffer.
            c = static_cast<char>(x % 255 + 1);
        }
        return b;
    }();
    return bytes;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer_size));
}

void BM_Md5_framework(benchmark::State& state)
{
    const std::string& data = buffer();
    CMD5 md5;
    // String gets no length and has to find the terminator itself, so that search is part of the
    // measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(md5.String(data.c_str()));
    finish(state);
}

void BM_Sha1_framework(benchmark::State& state)
{
    const std::string& data = buffer();
    CSha1 sha;
    char digest[CSha1::hash_size];
    for (auto _ : state)
    {
        // The length is narrowed to unsigned; 268435456 bytes fit well within 32 bits.
        sha.Result(data.data(), static_cast<unsigned>(data.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    finish(state);
}

// Shared by both OpenSSL benchmarks; only the digest type differs. The buffer has room for the
// largest digest EVP can produce.
void openssl_digest(benchmark::State& state, const EVP_MD* type)
{
    const std::string& data = buffer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        EVP_Digest(data.data(), data.size(), digest, &length, type, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    finish(state);
}

void BM_Md5_openssl(benchmark::State& state)
{
    openssl_digest(state, EVP_md5());
}

void BM_Sha1_openssl(benchmark::State& state)
{
    openssl_digest(state, EVP_sha1());
}
}

// Each framework digest is followed by its OpenSSL counterpart, so the pairs stand together in the
// output.
BENCHMARK(BM_Md5_framework)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_openssl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_framework)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_openssl)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
