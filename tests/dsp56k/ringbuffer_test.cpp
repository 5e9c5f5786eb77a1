/*
 * Checks the ring buffer's ordering, blocking and copying, then the audio frame queues that Audio
 * builds on it. The queue tests push and pop on small buffers, alone or against a second thread;
 * where that thread is meant to block, the main thread makes the push or pop that releases it
 * before it joins. The frame tests go through readRXimpl and writeTXimpl and compare the input and
 * output queues, the frame counters and the callback with what was passed in.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "dsp56k/audio.h"

namespace dsp56k
{
	namespace
	{
		using WordQueue = RingBuffer<uint32_t, 8, true, true>;

		// an element that counts how often it is copied
		struct Counted
		{
			static inline int copies = 0;
			std::vector<int> data;

			Counted() = default;
			explicit Counted(std::vector<int> _data) : data(std::move(_data)) {}
			Counted(const Counted& _o) : data(_o.data) { ++copies; }
			Counted& operator=(const Counted& _o) { data = _o.data; ++copies; return *this; }
			// The copy operations above suppress the implicit moves, so without these two defaults
			// an rvalue would fall back to a counted copy.
			Counted(Counted&&) = default;
			Counted& operator=(Counted&&) = default;
		};

		// Gives a waiting thread time to go to sleep; the assertions never depend on the exact timing.
		void letOtherThreadBlock()
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
	}

	// An element pushed as an rvalue is moved in and moved out again, never copied (the JIT profiler's jobs carry
	// whole instruction lists); one pushed as an lvalue is copied once.
	TEST(RingBuffer, MovesWhatIsPushedAsAnRvalue)
	{
		RingBuffer<Counted, 4, true, false> q;
		// The counter is static and shared by all instances, so it starts from zero here.
		Counted::copies = 0;
		q.push_back(Counted({1, 2, 3}));
		EXPECT_EQ(std::vector<int>({1, 2, 3}), q.pop_front().data);
		EXPECT_EQ(0, Counted::copies);

		const Counted kept({4});
		q.push_back(kept);
		EXPECT_EQ(std::vector<int>({4}), q.pop_front().data);
		// The one copy was made by the push; popping moves the element out and adds none.
		EXPECT_EQ(1, Counted::copies);
	}

	TEST(RingBuffer, KeepsOrderAcrossWrapAround)
	{
		WordQueue q;
		uint32_t next = 0;
		// Five rounds of six pass 30 elements through 8 places, so places are reused and a run of
		// six has to continue from the end of the storage to its start.
		for(uint32_t round = 0; round < 5; ++round)
		{
			for(uint32_t i = 0; i < 6; ++i)
				q.push_back(round * 6 + i);
			EXPECT_EQ(6u, q.size());
			for(uint32_t i = 0; i < 6; ++i)
				EXPECT_EQ(next++, q.pop_front());
			EXPECT_TRUE(q.empty());
		}
	}

	TEST(RingBuffer, FillsToCapacityWithoutWaitingThenPushWaitsForPop)
	{
		WordQueue q;
		// Eight elements are exactly the capacity. A push that waited here would hang the test,
		// since no other thread pops.
		for(uint32_t i = 0; i < 8; ++i)
			q.push_back(i);
		EXPECT_TRUE(q.full());

		std::atomic<bool> pushed{false};
		// The flag is set after push_back returns, so a false value means that the producer is
		// still inside the push.
		std::thread producer([&] { q.push_back(100); pushed = true; });
		letOtherThreadBlock();
		EXPECT_FALSE(pushed.load());

		// This pop frees the place the producer waits for; joining before it would deadlock.
		EXPECT_EQ(0u, q.pop_front());
		producer.join();
		EXPECT_TRUE(pushed.load());
		EXPECT_EQ(8u, q.size());
		for(uint32_t i = 1; i < 8; ++i)
			EXPECT_EQ(i, q.pop_front());
		EXPECT_EQ(100u, q.pop_front());
	}

	TEST(RingBuffer, PopOnEmptyQueueSleepsUntilPush)
	{
		WordQueue q;
		std::atomic<uint32_t> got{0};
		std::thread consumer([&] { got = q.pop_front(); });
		letOtherThreadBlock();
		EXPECT_EQ(0u, got.load());
		q.push_back(42);
		consumer.join();
		EXPECT_EQ(42u, got.load());
	}

	TEST(RingBuffer, ProducerAndConsumerThreadsExchangeEveryElementInOrder)
	{
		WordQueue q;
		// 200000 elements through 8 places reuse each place 25000 times.
		constexpr uint32_t count = 200000;
		std::thread producer([&] { for(uint32_t i = 0; i < count; ++i) q.push_back(i); });
		uint32_t mismatches = 0;
		for(uint32_t i = 0; i < count; ++i)
			mismatches += q.pop_front() != i ? 1 : 0;
		producer.join();
		EXPECT_EQ(0u, mismatches);
		EXPECT_TRUE(q.empty());
	}

	TEST(ConditionVariable, WaitRequiresAnOwnedLock)
	{
		ConditionVariable cv;
		std::mutex m;
		// With defer_lock the lock knows its mutex but does not hold it, and wait has to throw
		// instead of sleeping.
		std::unique_lock<std::mutex> notOwning(m, std::defer_lock);
		EXPECT_THROW(cv.wait(notOwning), std::system_error);
	}

	TEST(AudioFrames, OnlyCountAndUsedEntriesTravelThroughTheQueue)
	{
		Audio audio(true);
		Audio::RxFrame in{};
		in.count = 2;
		in.slots[0] = {1, 2, 3, 4};
		in.slots[1] = {5, 6, 7, 8};
		in.slots[2] = {9, 9, 9, 9};	// beyond the count: must not travel
		audio.getAudioInputs().push_back(in);

		Audio::RxFrame out{};
		// Marker values: slot 2 keeps them if just the first two entries are written.
		out.slots[2] = {0xaa, 0xbb, 0xcc, 0xdd};
		audio.readRXimpl(out);

		EXPECT_EQ(2u, out.count);
		EXPECT_EQ((Audio::RxFrame::Entry{1, 2, 3, 4}), out.slots[0]);
		EXPECT_EQ((Audio::RxFrame::Entry{5, 6, 7, 8}), out.slots[1]);
		EXPECT_EQ((Audio::RxFrame::Entry{0xaa, 0xbb, 0xcc, 0xdd}), out.slots[2]);
		EXPECT_EQ(1u, audio.getRxFrameCounter());
	}

	TEST(AudioFrames, ASlotCountBeyondTheFrameCopiesNoMoreThanTheFrameHolds)
	{
		Audio::TxFrame src{};
		src.count = 1000;
		src.slots[31] = {1, 2, 3, 4, 5, 6};
		Audio::TxFrame dst{};
		ringBufferCopy(dst, src);
		EXPECT_EQ(1000u, dst.count);
		EXPECT_EQ(src.slots[31], dst.slots[31]);
	}

	TEST(AudioFrames, TransmitFrameIsQueuedCountedAndAnnounced)
	{
		Audio audio(true);
		int announced = 0;
		audio.setCallback([&](Audio* _a) { EXPECT_EQ(&audio, _a); ++announced; });

		Audio::TxFrame frame{};
		frame.count = 1;
		frame.slots[0] = {10, 11, 12, 13, 14, 15};
		audio.writeTXimpl(frame);
		audio.writeTXimpl(frame);

		EXPECT_EQ(2, announced);
		EXPECT_EQ(2u, audio.getTxFrameCounter());
		// Fatal on purpose, because pop_front on an empty queue would block forever.
		ASSERT_EQ(2u, audio.getAudioOutputs().size());
		const auto out = audio.getAudioOutputs().pop_front();
		EXPECT_EQ(1u, out.count);
		EXPECT_EQ(frame.slots[0], out.slots[0]);
	}

	TEST(AudioFrames, EmptyAudioCallbackIsReplacedByOneThatDoesNothing)
	{
		Audio audio(true);
		audio.setCallback(nullptr);
		Audio::TxFrame frame{};
		audio.writeTXimpl(frame);
		EXPECT_EQ(1u, audio.getAudioOutputs().size());
	}

	TEST(AudioFrames, WithoutRingBuffersNothingIsPublished)
	{
		Audio audio(false);
		Audio::RxFrame frame{};
		frame.count = 3;
		frame.slots[0] = {7, 7, 7, 7};
		// Returns without waiting for input, although nothing was queued, and leaves the caller's
		// frame as it was.
		audio.readRXimpl(frame);
		EXPECT_EQ(3u, frame.count);
		EXPECT_EQ((Audio::RxFrame::Entry{7, 7, 7, 7}), frame.slots[0]);
		audio.writeTXimpl(Audio::TxFrame{});
		EXPECT_EQ(0u, audio.getAudioOutputs().size());
		EXPECT_EQ(0u, audio.getRxFrameCounter());
	}

	TEST(AudioFrames, TerminateBalancesQueuesAndStopsCounting)
	{
		Audio audio(true);
		Audio::TxFrame tx{};
		// One queue is above the target of 16384 and the other below it: terminate drops 3616
		// output frames and adds 16374 input frames.
		for(int i = 0; i < 20000; ++i)
			audio.getAudioOutputs().push_back(tx);
		Audio::RxFrame rx{};
		for(int i = 0; i < 10; ++i)
			audio.getAudioInputs().push_back(rx);

		audio.terminate();

		EXPECT_EQ(16384u, audio.getAudioOutputs().size());
		EXPECT_EQ(16384u, audio.getAudioInputs().size());

		Audio::RxFrame untouched{};
		untouched.count = 5;
		audio.readRXimpl(untouched);
		audio.writeTXimpl(tx);
		EXPECT_EQ(5u, untouched.count);
		EXPECT_EQ(0u, audio.getRxFrameCounter());
		EXPECT_EQ(0u, audio.getTxFrameCounter());
		EXPECT_EQ(16384u, audio.getAudioOutputs().size());
	}
}
