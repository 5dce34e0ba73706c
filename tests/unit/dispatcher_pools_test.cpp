// The dispatcher's asynchronous paths: a task on the host's task pool, a
// blocking job on its blocking pool, and what each answers when the pool
// cancels it while the host shuts down.

#include <gtest/gtest.h>

#include <future>

#include "core/thread_name.h"
#include "test_host.h"

namespace hx::test {
namespace {

class DispatcherPoolsTest : public ::testing::Test {
 protected:
  TempDir dir;
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};

  // Dispatches one call on the host's main thread and answers the future of
  // its answer; the dispatcher has returned when this does.
  std::future<CommandResult> start(Dispatcher& dispatcher, std::string name,
                                   Json args = Json::object()) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    host.run_on_main([&] {
      dispatcher.dispatch(Invocation{std::move(name), std::move(args), "main", host.config().window.url,
                                     [answer](CommandResult r) { answer->set_value(std::move(r)); }});
    });
    return future;
  }
};

// A command of `runs_on` whose body runs `body`.
CommandDef command(std::string name, RunsOn runs_on, std::string failure_format,
                   std::function<CommandResult()> body) {
  return CommandDef{std::move(name), runs_on, std::move(failure_format),
                    [body](CommandContext&) -> std::expected<CommandBody, std::string> {
                      return CommandBody([body] { return body(); });
                    }};
}

TEST_F(DispatcherPoolsTest, TaskRunsOnTheTaskPoolAfterTheDispatcherReturned) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::string thread;
  CommandTable table;
  table.add(command("slow_task", RunsOn::kTask, "", [&thread, opened]() -> CommandResult {
    thread = current_thread_name().value_or("");
    opened.wait();
    return Json("done");
  }));
  Dispatcher dispatcher(host, host.config(), std::move(table));

  auto answer = start(dispatcher, "slow_task");
  // The body is held at the gate, so only a dispatcher that did not wait for
  // it could have returned.
  EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  gate.set_value();
  const CommandResult r = answer.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "done");
  EXPECT_EQ(thread, "hx-task");
}

struct JobCase {
  const char* name;
  CommandResult body_answer;
};

class DispatcherJobTest : public DispatcherPoolsTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(DispatcherJobTest, JobRunsOnTheBlockingPoolAndItsOwnAnswerIsTheAnswer) {
  std::string thread;
  CommandTable table;
  table.add(command("job", RunsOn::kJob, "список не получен: {}",
                    [&thread, answer = GetParam().body_answer]() -> CommandResult {
                      thread = current_thread_name().value_or("");
                      return answer;
                    }));
  Dispatcher dispatcher(host, host.config(), std::move(table));
  EXPECT_EQ(start(dispatcher, "job").get(), GetParam().body_answer);
  EXPECT_EQ(thread, "hx-blocking");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DispatcherJobTest,
    ::testing::Values(JobCase{"Value", Json{{"sources", Json::array()}}}, JobCase{"Null", Json(nullptr)},
                      JobCase{"BodyError", std::unexpected(std::string("устройство занято"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherPoolsTest, BadArgumentsOfAJobAnswerBeforeAnythingIsSubmitted) {
  int runs = 0;
  CommandTable table;
  table.add(CommandDef{"job_with_args", RunsOn::kJob, "не завершилось: {}",
                       [&runs](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
                         auto width = ctx.args.u32("width");
                         if (!width) return std::unexpected(width.error());
                         return CommandBody([&runs]() -> CommandResult {
                           ++runs;
                           return Json(nullptr);
                         });
                       }});
  Dispatcher dispatcher(host, host.config(), std::move(table));
  EXPECT_EQ(start(dispatcher, "job_with_args", Json{{"width", -1}}).get(),
            CommandResult(std::unexpected(std::string(
                "invalid args `width` for command `job_with_args`: invalid value: integer `-1`, expected u32"))));
  EXPECT_EQ(runs, 0);
}

struct CancelCase {
  const char* name;
  const char* format;
  CommandResult expected;
};

class DispatcherCancelTest : public DispatcherPoolsTest, public ::testing::WithParamInterface<CancelCase> {};

// The blocking pool cancels what it has not run once it shuts down; every
// later job is cancelled at once, which is the case here.
TEST_P(DispatcherCancelTest, CancelledJobAnswersItsPrefixedTextOrFalse) {
  bool ran = false;
  CommandTable table;
  table.add(command("job", RunsOn::kJob, GetParam().format, [&ran]() -> CommandResult {
    ran = true;
    return Json(true);
  }));
  Dispatcher dispatcher(host, host.config(), std::move(table));
  host.blocking_pool().shutdown();
  EXPECT_EQ(start(dispatcher, "job").get(), GetParam().expected);
  EXPECT_FALSE(ran);
}

CommandResult failure(const char* text) { return std::unexpected(std::string(text)); }

INSTANTIATE_TEST_SUITE_P(
    Texts, DispatcherCancelTest,
    ::testing::Values(
        CancelCase{"ProcessList", "не удалось получить список процессов: {}",
                   failure("не удалось получить список процессов: task was cancelled")},
        CancelCase{"ExcludedProcessList", "не удалось получить список исключаемых процессов: {}",
                   failure("не удалось получить список исключаемых процессов: task was cancelled")},
        CancelCase{"AudioStop", "остановка захвата звука не завершилась: {}",
                   failure("остановка захвата звука не завершилась: task was cancelled")},
        CancelCase{"Diagnosis", "диагностика захвата не завершилась: {}",
                   failure("диагностика захвата не завершилась: task was cancelled")},
        CancelCase{"SourceList", "не удалось получить список источников: {}",
                   failure("не удалось получить список источников: task was cancelled")},
        CancelCase{"VideoStart", "запуск захвата видео не завершился: {}",
                   failure("запуск захвата видео не завершился: task was cancelled")},
        CancelCase{"VideoStop", "остановка захвата видео не завершилась: {}",
                   failure("остановка захвата видео не завершилась: task was cancelled")},
        // A text with braces of its own beside the hole keeps them.
        CancelCase{"BracesInTheText", "{{job}} не завершилась: {}", failure("{job} не завершилась: task was cancelled")},
        // No text: the command answers false, as video_capture_supported does.
        CancelCase{"NoTextAnswersFalse", "", Json(false)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherPoolsTest, CancelledTaskAnswersThePoolsText) {
  bool ran = false;
  CommandTable table;
  table.add(command("task", RunsOn::kTask, "", [&ran]() -> CommandResult {
    ran = true;
    return Json(true);
  }));
  Dispatcher dispatcher(host, host.config(), std::move(table));
  host.task_pool().shutdown();
  EXPECT_EQ(start(dispatcher, "task").get(), failure("task was cancelled"));
  EXPECT_FALSE(ran);
}

// A job the pool had queued but not started when it shut down.
TEST_F(DispatcherPoolsTest, QueuedTaskIsCancelledAtShutdown) {
  // The task pool has two threads: hold both, queue a third call, shut down.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<int> holding{0};
  std::promise<void> both_held;
  CommandTable table;
  table.add(command("hold", RunsOn::kTask, "", [&, opened]() -> CommandResult {
    if (++holding == 2) both_held.set_value();
    opened.wait();
    return Json(nullptr);
  }));
  table.add(command("queued", RunsOn::kTask, "", []() -> CommandResult { return Json("ran"); }));
  Dispatcher dispatcher(host, host.config(), std::move(table));
  auto first = start(dispatcher, "hold");
  auto second = start(dispatcher, "hold");
  both_held.get_future().wait();
  auto queued = start(dispatcher, "queued");
  std::thread stopper([this] { host.task_pool().shutdown(); });
  // Shutdown cancels the queue before it joins the held threads.
  EXPECT_EQ(queued.get(), failure("task was cancelled"));
  gate.set_value();
  stopper.join();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
}

}  // namespace
}  // namespace hx::test
