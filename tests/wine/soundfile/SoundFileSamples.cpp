// A small Windows program for the wine tests, kept out of the product: it opens an audio file
// with the static libsndfile that the Windows engines link in and writes what the library
// found, then every frame as 16-bit samples, so that a Linux test can compare them with what
// the file holds:
//   format <major format> <subtype>    (libsndfile's numbers, in hexadecimal)
//   channels <n>
//   rate <samples per second>
//   frames <n>
//   <sample of channel 1> <sample of channel 2> ...   (one line per frame)
// On a file that libsndfile cannot open it writes the library's reason to standard error and
// ends with status 1.
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: SoundFileSamples <audio file>\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  std::printf("format %x %x\nchannels %d\nrate %d\nframes %lld\n",
              static_cast<unsigned>(info.format & SF_FORMAT_TYPEMASK),
              static_cast<unsigned>(info.format & SF_FORMAT_SUBMASK), info.channels,
              info.samplerate, static_cast<long long>(info.frames));
  constexpr sf_count_t kFramesPerRead = 4096;
  std::vector<short> samples(static_cast<std::size_t>(kFramesPerRead * info.channels));
  sf_count_t framesRead = 0;
  while ((framesRead = sf_readf_short(file, samples.data(), kFramesPerRead)) > 0) {
    for (sf_count_t frame = 0; frame < framesRead; ++frame) {
      for (int channel = 0; channel < info.channels; ++channel) {
        std::printf(channel == 0 ? "%d" : " %d",
                    samples[static_cast<std::size_t>(frame * info.channels + channel)]);
      }
      std::printf("\n");
    }
  }
  const int error = sf_error(file);
  if (error != SF_ERR_NO_ERROR) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_error_number(error));
  }
  sf_close(file);
  return error == SF_ERR_NO_ERROR ? 0 : 1;
}
