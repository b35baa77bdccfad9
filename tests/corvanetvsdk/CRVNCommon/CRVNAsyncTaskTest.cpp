#include <gtest/gtest.h>

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNAsyncTask.h"
#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNURLRequestTask.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;

namespace {
int32_t activities() { return CRVNCore::crvnCore().networkActivityCount(); }

struct RecordingDelegate : CRVNAsyncTaskDelegate {
  void asyncTask(CRVNAsyncTask& task, const Value& result) override {
    tasks.push_back(&task);
    results.push_back(result);
  }
  std::vector<CRVNAsyncTask*> tasks;
  std::vector<Value> results;
};

// A request target in the shape the task builds invocations for.
struct Lookup {
  std::vector<std::string> requested;
  std::thread worker;
  void request(std::string name, int number, CRVNAsyncTask& task) {
    requested.push_back(name + std::to_string(number));
    auto loop = task.runLoop();
    auto self = task.shared_from_this();
    worker = std::thread([self, loop] { self->setTaskPhase(CRVNAsyncTask::kTaskPhaseFinished, loop); });
  }
  Value response(const std::optional<Data>& data) { return Value(data ? "data" : "none"); }
  ~Lookup() {
    if (worker.joinable()) worker.join();
  }
};
}  // namespace

TEST(CRVNAsyncTaskTest, PhasesDriveTheActivityCounterWhichNeverGoesBelowZero) {
  test::FakeMainLoop loop;
  auto first = CRVNAsyncTask::init();
  auto second = CRVNAsyncTask::init();
  EXPECT_EQ(first->taskPhase(), CRVNAsyncTask::kTaskPhaseNotStarted);
  first->setTaskPhase(CRVNAsyncTask::kTaskPhaseNotStarted);  // a stop without a start
  EXPECT_EQ(activities(), 0);
  const struct {
    CRVNAsyncTask* task;
    int32_t phase;
    int32_t count;
  } steps[] = {
      {first.get(), 1, 1}, {second.get(), 1, 2}, {first.get(), 7, 2}, {first.get(), 2, 1},
      {second.get(), 0, 0}, {second.get(), 2, 0},
  };
  for (const auto& step : steps) {
    step.task->setTaskPhase(step.phase);
    EXPECT_EQ(step.task->taskPhase(), step.phase);
    EXPECT_EQ(activities(), step.count) << "phase " << step.phase;
  }
}

TEST(CRVNAsyncTaskTest, ProceedBlocksUntilAnotherThreadReportsCompletionThenTellsTheDelegate) {
  test::FakeMainLoop loop;
  RecordingDelegate delegate;
  Lookup target;
  auto task = CRVNAsyncTask::TaskWithRequestSelector(&Lookup::request, &Lookup::response, &target,
                                                     std::string("renderer"), 7);
  task->setDelegate(&delegate);
  int32_t phaseInRequest = -1, countInRequest = -1;
  auto request = [&](CRVNAsyncTask& t) {
    phaseInRequest = t.taskPhase();
    countInRequest = activities();
    target.request("renderer", 7, t);
  };
  task->setRequestMethodInvocation(request);
  task->proceed();
  EXPECT_EQ(phaseInRequest, CRVNAsyncTask::kTaskPhaseRequestSent);
  EXPECT_EQ(countInRequest, 1);
  EXPECT_EQ(target.requested, std::vector<std::string>{"renderer7"});
  EXPECT_EQ(task->taskPhase(), CRVNAsyncTask::kTaskPhaseFinished);
  EXPECT_EQ(activities(), 0);
  ASSERT_EQ(delegate.tasks.size(), 1u);
  EXPECT_EQ(delegate.tasks[0], task.get());
}

TEST(CRVNAsyncTaskTest, TaskBuiltFromTargetMethodsPassesTheArgumentsThenTheTask) {
  test::FakeMainLoop loop;
  Lookup target;
  auto task = CRVNAsyncTask::TaskWithRequestSelector(&Lookup::request, &target, std::string("tv"), 2);
  task->proceed();
  EXPECT_EQ(target.requested, std::vector<std::string>{"tv2"});
  EXPECT_TRUE(task->getResult().isNull());
}

TEST(CRVNAsyncTaskTest, ARequestThatCompletesInsideItsOwnCallStillFinishes) {
  test::FakeMainLoop loop;
  RecordingDelegate delegate;
  auto task = CRVNAsyncTask::initWithDelegate(&delegate);
  task->setRequestMethodInvocation([](CRVNAsyncTask& t) { t.setTaskPhase(CRVNAsyncTask::kTaskPhaseFinished); });
  task->proceed();
  EXPECT_EQ(delegate.tasks.size(), 1u);
  EXPECT_EQ(activities(), 0);
}

TEST(CRVNAsyncTaskTest, CancelEndsAWaitingProceedWithoutTellingTheDelegate) {
  test::FakeMainLoop loop;
  RecordingDelegate delegate;
  auto task = CRVNAsyncTask::initWithDelegate(&delegate);
  std::thread canceller;
  task->setRequestMethodInvocation([&](CRVNAsyncTask& t) {
    canceller = std::thread([self = t.shared_from_this()] { self->cancel(); });
  });
  task->proceed();
  canceller.join();
  EXPECT_TRUE(task->isCancelled());
  EXPECT_TRUE(delegate.tasks.empty());
  EXPECT_EQ(activities(), 0);
}

TEST(CRVNAsyncTaskTest, UrlRequestTaskHandsTheReceivedBytesOrNoneToTheResponse) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "needs a network namespace";
  test::FakeMainLoop loop;
  test::HttpRecorder peer({.body = "device list"});
  ASSERT_TRUE(peer.running()) << peer.error();
  const std::string url = peer.baseUrl() + "/devices";

  auto response = [](const std::optional<Data>& data) {
    return data ? Value(std::string(data->begin(), data->end())) : Value("no data");
  };
  auto requestTo = [](std::string target) {
    return [target](CRVNAsyncTask& task) {
      static_cast<CRVNURLRequestTask&>(task).connectionWithRequest(HttpRequest{.url = target});
    };
  };

  RecordingDelegate delegate;
  auto task = CRVNURLRequestTask::initWithRequesteMethodInvocation(requestTo(url), response);
  task->setDelegate(&delegate);
  task->proceed();
  EXPECT_EQ(task->getResult(), Value("device list"));
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0].path, "/devices");

  peer.stop();
  testing::internal::CaptureStderr();
  auto failing = CRVNURLRequestTask::initWithRequesteMethodInvocation(requestTo(url), response);
  failing->setDelegate(&delegate);
  failing->proceed();
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failing->getResult(), Value("no data"));
  EXPECT_EQ(failing->taskPhase(), CRVNAsyncTask::kTaskPhaseFinished);
  EXPECT_NE(logged.find("[CRVNURLRequestTask:0x"), std::string::npos);
  EXPECT_NE(logged.find("REQUEST ERROR: "), std::string::npos) << logged;
  EXPECT_EQ(delegate.results, (std::vector<Value>{Value("device list"), Value("no data")}));
  EXPECT_EQ(activities(), 0);
}

TEST(CRVNAsyncTaskTest, PhaseObjectCarriesThePhaseToAnotherQueue) {
  test::FakeMainLoop loop;
  auto task = CRVNAsyncTask::init();
  task->setTaskPhase(CRVNAsyncTask::kTaskPhaseRequestSent, loop.queue().shared_from_this());
  EXPECT_EQ(task->taskPhase(), CRVNAsyncTask::kTaskPhaseNotStarted);  // not yet: the queue has not run
  loop.runUntilIdle();
  EXPECT_EQ(task->taskPhase(), CRVNAsyncTask::kTaskPhaseRequestSent);
  EXPECT_EQ(CRVNTaskPhaseObject(2).getTaskPhase(), 2);
  task->setTaskPhaseObject(CRVNTaskPhaseObject(CRVNAsyncTask::kTaskPhaseFinished));
  EXPECT_EQ(activities(), 0);
}
