// One step of the posting benchmark (bench/areas/run.sh), run in the
// scratch directory the script made:
//
//   area_post_bench fill SPEC COUNT   adds COUNT messages to the area,
//                                     creating it first when it cannot be
//                                     opened
//   area_post_bench post SPEC         posts QVNLOG.$$$ into the area as the
//                                     run does (one process per post) and
//                                     prints the bytes it read of the base
//   area_post_bench list DIR          prints the milliseconds of one pass
//                                     over the names of the directory's
//                                     *.MSG files, the floor of a Fido post
//
// SPEC is an area specification as the configuration holds it. Exit code 0
// when every message was stored.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/sample_post.h"
#include "msgbase/area_factory.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "report/post_report.h"

namespace {

using qv::msgbase::MessageArea;

int Fill(const std::string& spec, long count) {
  qv::platform::Env& env = qv::platform::DefaultEnv();
  std::unique_ptr<MessageArea> area =
      qv::msgbase::NewMessageArea(env, qv::msgbase::FormatOfSpec(spec));
  if (!area) return 2;
  area->SetAreaPath(qv::msgbase::LocationOfSpec(spec));
  if (area->OpenArea() != 0) {  // a format whose base must exist first
    area->CreateArea(0, 0);
    if (area->OpenArea() != 0) return 3;
  }
  for (long i = 0; i < count; ++i) {
    area->StartNewMessage();
    area->SetDestAddress({2, 250, 1, 0});
    area->SetOrigAddress({2, 250, 1, 0});
    area->SetFromName("Jane Sysop");
    area->SetToName("Jane Sysop");
    area->SetSubject("Quorvane Report");
    area->SetDate("05-14-24");
    area->SetTime("21:07");
    area->SetLocal(true);
    area->AddLine("An earlier report, message " + std::to_string(i));
    if (area->WriteMessage() != 0) return 4;
  }
  area->CloseArea();
  return 0;
}

// The bytes read through the Env but those of the work files (the report
// text): what a post reads of the base.
class ReadCounter : public qv::platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t baseBytes = 0;

  qv::platform::DosError OpenWorkFile(const std::string& path, qv::platform::Handle* h) override {
    const qv::platform::DosError code = EnvWrapper::OpenWorkFile(path, h);
    if (code == 0) workFiles_.push_back(*h);
    return code;
  }
  qv::platform::DosError Read(qv::platform::Handle h, void* buf, uint32_t n,
                              uint32_t* got) override {
    const qv::platform::DosError code = EnvWrapper::Read(h, buf, n, got);
    if (std::find(workFiles_.begin(), workFiles_.end(), h) == workFiles_.end()) {
      baseBytes += got != nullptr ? *got : n;
    }
    return code;
  }
  qv::platform::DosError Close(qv::platform::Handle h) override {
    std::erase(workFiles_, h);
    return EnvWrapper::Close(h);
  }

 private:
  std::vector<qv::platform::Handle> workFiles_;
};

int Post(const std::string& spec) {
  ReadCounter env(qv::platform::DefaultEnv());
  qv::report::PostOutcome outcome = qv::report::PostReport(env, qv::bench::SamplePost(spec));
  std::printf("%llu\n", static_cast<unsigned long long>(env.baseBytes));
  return outcome.result == qv::report::PostResult::kPosted ? 0 : 4;
}

int List(const std::string& dir) {
  constexpr int kPasses = 20;
  std::vector<std::string> names;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPasses; ++i) {
    if (qv::platform::DefaultEnv().ListFiles(dir + "\\*.MSG", &names) != 0) return 3;
  }
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.2f\n", spent.count() / kPasses);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "fill" && argc == 4) return Fill(argv[2], std::atol(argv[3]));
  if (mode == "post" && argc == 3) return Post(argv[2]);
  if (mode == "list" && argc == 3) return List(argv[2]);
  std::fprintf(stderr, "usage: %s fill SPEC COUNT | post SPEC | list DIR\n", argv[0]);
  return 2;
}
