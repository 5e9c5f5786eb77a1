#include <gtest/gtest.h>

#include <map>

#include "peripherals56362_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		struct Reg
		{
			TWord address;
			TWord value;		// written first
			TWord expected;		// read afterwards
			bool pointer;		// readAsPtr hands out its storage
		};

		// The whole X-side map, in address order; each row is written and then read back.
		std::vector<Reg> registerMap()
		{
			std::vector<Reg> rows;
			auto file = [&](const TWord _first, const TWord _last)
			{
				for(TWord a = _first; a <= _last; ++a)
					rows.push_back({a, 0x100000 | (a & 0xff), 0x100000 | (a & 0xff), false});
			};

			file(0xffff80, 0xffff81);
			rows.push_back({0xffff82, 0x000123, 0, true});			// TPCR is read-only
			rows.push_back({0xffff83, 0x001234, 0x001234, true});	// TPLR
			for(TWord t = 0; t < 3; ++t)
			{
				const TWord base = 0xffff84 + t * 4;
				rows.push_back({base + 0, 0x200000 + t, 0x200000 + t, true});	// TCR
				rows.push_back({base + 1, 0x210000 + t, 0x210000 + t, true});	// TCPR
				rows.push_back({base + 2, 0x220000 + t, 0x220000 + t, true});	// TLR
				rows.push_back({base + 3, 0x0000f0, 0x0000f0, true});			// TCSR, timer stopped
			}
			rows.push_back({0xffff90, 0x000011, 0x000011, false});	// HCKR
			rows.push_back({0xffff91, 0x000020, 0x008020, false});	// HCSR: status bit 15 stays
			rows.push_back({0xffff92, 0x000033, 0x000033, false});	// HSAR
			rows.push_back({0xffff93, 0x000044, 0, false});			// HTX
			rows.push_back({0xffff94, 0x000055, 0, false});			// HRX, FIFO empty
			file(0xffff95, 0xffff9f);
			for(TWord i = 0; i < 6; ++i)
				rows.push_back({0xffffa0 + i, 0x300000 + i, 0, false});	// TX0-TX5: the file word stays 0
			rows.push_back({0xffffa6, 0x123456, 0, false});			// TSR
			file(0xffffa7, 0xffffa7);
			for(TWord i = 0; i < 4; ++i)
				rows.push_back({0xffffa8 + i, 0x400000 + i, 0, false});	// RX0-RX3 of disabled receivers
			file(0xffffac, 0xffffb2);
			rows.push_back({0xffffb3, 0x002000, 0x002000, true});	// SAISR
			rows.push_back({0xffffb4, 0xffffff, 0x0001c7, false});	// SAICR
			rows.push_back({0xffffb5, 0x000800, 0x000800, false});	// TCR, no transmitter enabled
			rows.push_back({0xffffb6, 0x000400, 0x000400, false});	// TCCR
			rows.push_back({0xffffb7, 0x000400, 0x000400, false});	// RCR, no receiver enabled
			rows.push_back({0xffffb8, 0x000100, 0x000100, false});	// RCCR
			for(TWord i = 0; i < 4; ++i)
				rows.push_back({0xffffb9 + i, 0x001230 + i, 0x001230 + i, false});	// TSMA-RSMB
			rows.push_back({0xffffbd, 0x0000ff, 0, false});			// PDRC: no port pins yet
			rows.push_back({0xffffbe, 0x000003, 0x000003, true});	// PRRC
			rows.push_back({0xffffbf, 0x000005, 0x000005, true});	// PCRC
			file(0xffffc0, 0xffffc1);
			rows.push_back({0xffffc2, 0x000018, 0x000018, false});	// HCR
			rows.push_back({0xffffc3, 0x0000ff, 0x000002, false});	// HSR: the write is ignored
			rows.push_back({0xffffc4, 0x000040, 0x000040, false});	// HPCR
			file(0xffffc5, 0xffffc5);								// HBAR
			rows.push_back({0xffffc6, 0x000066, 0, false});			// HORX: empty read
			rows.push_back({0xffffc7, 0x000077, 0, false});			// HOTX
			rows.push_back({0xffffc8, 0x000007, 0x000007, false});	// HDDR
			rows.push_back({0xffffc9, 0x000009, 0x000009, false});	// HDR
			file(0xffffca, 0xffffcf);
			rows.push_back({0xffffd0, 0x000007, 0x000007, false});	// XCTR
			rows.push_back({0xffffd1, 0x000011, 0, false});			// XNADR
			rows.push_back({0xffffd2, 0x000022, 0, false});			// XADRA
			rows.push_back({0xffffd3, 0x000033, 0, false});			// XADRB
			rows.push_back({0xffffd4, 0x000007, 0, false});			// XSTR
			rows.push_back({0xffffd5, 0x000007, 0x000003, false});	// PDRD
			rows.push_back({0xffffd6, 0x000002, 0x000002, false});	// PRRD
			rows.push_back({0xffffd7, 0x000000, 0x000000, false});	// PCRD
			for(TWord c = 0; c < 6; ++c)
			{
				const TWord base = 0xffffd8 + c * 4;
				rows.push_back({base + 0, 0x000010 + c, 0x000010 + c, true});	// DCR, channel disabled
				rows.push_back({base + 1, 0x000120 + c, 0x000120 + c, true});	// DCO
				rows.push_back({base + 2, 0x000450 + c, 0x000450 + c, true});	// DDR
				rows.push_back({base + 3, 0x000780 + c, 0x000780 + c, true});	// DSR
			}
			for(TWord i = 0; i < 4; ++i)
				rows.push_back({0xfffff0 + i, 0x000a00 + i, 0x000a00 + i, false});	// DOR3-DOR0
			rows.push_back({0xfffff4, 0x00ffff, 0x00003f, true});	// DSTR: the write goes to the file
			rows.push_back({0xfffff5, 0x000111, 0x000362, false});	// IDR
			file(0xfffff6, 0xfffffc);
			rows.push_back({0xfffffd, 0x00000e, 0x00000e, false});	// PCTL
			file(0xfffffe, 0xffffff);
			return rows;
		}
	}

	TEST(Peripherals56362, EveryRegisterOfTheMapReadsWritesAndExposesAsTheMapSays)
	{
		Dsp56362 d;
		LogCapture log;	// several registers log their writes
		const auto rows = registerMap();
		ASSERT_EQ(128u, rows.size());

		for(size_t i = 0; i < rows.size(); ++i)
		{
			const auto& r = rows[i];
			ASSERT_EQ(0xffff80 + i, r.address) << "the table covers every address once";
			SCOPED_TRACE(testing::Message() << "X:$" << std::hex << r.address);

			d.write(r.address, r.value);
			EXPECT_EQ(r.expected, d.read(r.address));

			TWord* p = d.periph.readAsPtr(r.address, Nop);
			EXPECT_EQ(r.pointer, p != nullptr);
			if(p)
			{
				EXPECT_EQ(r.expected, *p);
			}
		}
	}

	namespace
	{
		// How translated code reaches a register: its storage, a function of its own, or the set's read/write.
		enum class Way { Storage, Function, Call };

		Way wayOf(const PeripheralRoute& _r)
		{
			return _r.isStorage() ? Way::Storage : _r.isFunction() ? Way::Function : Way::Call;
		}

		struct RouteRange
		{
			TWord first, last;
			Way read, write;
		};

		// The whole map in address order: storage where reading has no side effect (time-dependent registers
		// included, which the service keeps current) or writing only replaces the word, functions for the serial
		// audio and host port data and status, the set's read and write for the rest.
		constexpr RouteRange kRoutes[] = {
			{0xffff80, 0xffff81, Way::Storage, Way::Storage},		// file
			{0xffff82, 0xffff8f, Way::Storage, Way::Call},			// timers
			{0xffff90, 0xffff94, Way::Call, Way::Call},				// SHI
			{0xffff95, 0xffff9f, Way::Storage, Way::Storage},		// file
			{0xffffa0, 0xffffa6, Way::Storage, Way::Function},		// TX0-TX5, TSR: reads give the file word
			{0xffffa7, 0xffffa7, Way::Storage, Way::Storage},
			{0xffffa8, 0xffffab, Way::Function, Way::Storage},		// RX0-RX3: writes land in the file
			{0xffffac, 0xffffb2, Way::Storage, Way::Storage},
			{0xffffb3, 0xffffb3, Way::Storage, Way::Call},			// SAISR
			{0xffffb4, 0xffffbd, Way::Call, Way::Call},				// SAICR-RSMB, PDRC
			{0xffffbe, 0xffffbf, Way::Storage, Way::Call},			// PRRC, PCRC
			{0xffffc0, 0xffffc1, Way::Storage, Way::Storage},
			{0xffffc2, 0xffffc2, Way::Call, Way::Call},				// HCR
			{0xffffc3, 0xffffc3, Way::Function, Way::Call},			// HSR
			{0xffffc4, 0xffffc4, Way::Call, Way::Call},				// HPCR
			{0xffffc5, 0xffffc5, Way::Storage, Way::Storage},		// HBAR
			{0xffffc6, 0xffffc6, Way::Function, Way::Storage},		// HORX
			{0xffffc7, 0xffffc7, Way::Storage, Way::Function},		// HOTX
			{0xffffc8, 0xffffc9, Way::Call, Way::Call},				// HDDR, HDR
			{0xffffca, 0xffffcf, Way::Storage, Way::Storage},
			{0xffffd0, 0xffffd7, Way::Call, Way::Call},				// DAX
			{0xffffd8, 0xffffef, Way::Storage, Way::Call},			// DMA channels
			{0xfffff0, 0xfffff3, Way::Storage, Way::Storage},		// DOR3-DOR0
			{0xfffff4, 0xfffff5, Way::Storage, Way::Storage},		// DSTR, IDR: writes land in the file
			{0xfffff6, 0xfffffc, Way::Storage, Way::Storage},		// AAR3-AAR0, DCR, BCR, OGDB
			{0xfffffd, 0xfffffd, Way::Storage, Way::Call},			// PCTL
			{0xfffffe, 0xffffff, Way::Storage, Way::Storage},		// IPRP, IPRC
		};

		// Everything a DSP program can read of the set, after a write at each address of the map.
		std::vector<TWord> everyRead(Dsp56362& _d)
		{
			std::vector<TWord> v;
			for(TWord a = Peripherals56362::kBase; a <= Peripherals56362::kLast; ++a)
				v.push_back(_d.read(a));
			for(TWord a = Peripherals56362::kBase; a <= Peripherals56362::kLast; ++a)
				v.push_back(_d.periph.fileWord(a));
			return v;
		}
	}

	TEST(Peripherals56362, EveryRegisterHasTheRouteOfItsKind)
	{
		Dsp56362 d;
		TWord next = Peripherals56362::kBase;
		for(const auto& r : kRoutes)
		{
			ASSERT_EQ(next, r.first) << "the table covers every address once";
			next = r.last + 1;
			for(TWord a = r.first; a <= r.last; ++a)
			{
				SCOPED_TRACE(testing::Message() << "X:$" << std::hex << a);
				EXPECT_EQ(r.read, wayOf(d.periph.readRoute(a, Nop)));
				EXPECT_EQ(r.write, wayOf(d.periph.writeRoute(a)));
			}
		}
		EXPECT_EQ(Peripherals56362::kLast + 1, next);
		for(const TWord a : {TWord(0x000090), TWord(0xffff7f), TWord(0x1ffff90)})
		{
			EXPECT_EQ(Way::Call, wayOf(d.periph.readRoute(a, Nop)));
			EXPECT_EQ(Way::Call, wayOf(d.periph.writeRoute(a)));
		}
	}

	// A route does what read and write do: the storage holds what read gives, a store into it leaves the set as
	// write does, and the functions read and write as read and write do, side effects included.
	TEST(Peripherals56362, RoutesDoWhatReadAndWriteDo)
	{
		LogCapture log;
		for(const auto& row : registerMap())
		{
			const TWord a = row.address;
			SCOPED_TRACE(testing::Message() << "X:$" << std::hex << a);
			Dsp56362 viaCalls, viaRoute;
			for(auto* d : {&viaCalls, &viaRoute})
			{
				// the receiver and transmitter 0 and the host port active, so that their data registers act
				d->write(0xffffb7, 0x000001);	// RCR: RE0
				d->write(0xffffb5, 0x000001);	// TCR: TE0
				d->write(0xffffc2, 0x000000);
				const TWord words[] = {0x111111, 0x222222};
				d->hdi().writeRX(words, 2);
			}

			const auto r = viaRoute.periph.readRoute(a, Nop);
			if(r.isStorage())
			{
				viaCalls.write(a, row.value);
				EXPECT_EQ(viaCalls.read(a), *viaCalls.periph.readRoute(a, Nop).storage);
			}
			else if(r.read)
			{
				EXPECT_EQ(viaCalls.read(a), r.read(r.object, r.arg, Nop));
				EXPECT_EQ(everyRead(viaCalls), everyRead(viaRoute));
			}

			Dsp56362 writeCalls, writeRoute;
			const auto w = writeRoute.periph.writeRoute(a);
			writeCalls.write(a, row.value);
			if(w.isStorage())
				*w.storage = row.value;
			else if(w.write)
				w.write(w.object, w.arg, row.value);
			else
				writeRoute.write(a, row.value);
			EXPECT_EQ(everyRead(writeCalls), everyRead(writeRoute));
		}
	}

	TEST(Peripherals56362, AddressesOutsideTheRangeAreLoggedAndIgnored)
	{
		Dsp56362 d;
		LogCapture log;
		for(const TWord a : {TWord(0x000090), TWord(0xffff7f), TWord(0x1ffff90)})
		{
			d.write(a, 0x123456);
			EXPECT_EQ(0u, d.read(a));
			EXPECT_EQ(nullptr, d.periph.readAsPtr(a, Nop));
		}
		EXPECT_EQ(0u, d.periph.getSHI().getHCKR());
		EXPECT_EQ(6u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Write outside the peripheral range: 000090 = 123456"));
		EXPECT_NE(std::string::npos, log.lines()[1].find("Read outside the peripheral range: 000090"));
	}

	TEST(Peripherals56362, PointersLeadToTheDevicesOwnStorage)
	{
		Dsp56362 d;
		auto ptr = [&](const TWord _a) { return d.periph.readAsPtr(_a, Nop); };
		auto& t = d.periph.getTimers();
		auto& dma = d.periph.getDma();

		EXPECT_EQ(&t.getTPCR(), ptr(0xffff82));
		EXPECT_EQ(&t.getTPLR(), ptr(0xffff83));
		EXPECT_EQ(&t.getTimer(2).tcr, ptr(0xffff84));
		EXPECT_EQ(&t.getTimer(2).tcsr, ptr(0xffff87));
		EXPECT_EQ(&t.getTimer(1).tcpr, ptr(0xffff89));
		EXPECT_EQ(&t.getTimer(0).tlr, ptr(0xffff8e));
		EXPECT_EQ(&d.esai().readStatusRegister(), ptr(0xffffb3));
		EXPECT_EQ(&dma.getChannel(5).getDCR(), ptr(0xffffd8));
		EXPECT_EQ(&dma.getChannel(5).getDSR(), ptr(0xffffdb));
		EXPECT_EQ(&dma.getChannel(0).getDCO(), ptr(0xffffed));
		EXPECT_EQ(&dma.getChannel(0).getDDR(), ptr(0xffffee));
		EXPECT_EQ(&dma.getDSTR(), ptr(0xfffff4));
		EXPECT_EQ(nullptr, ptr(0x000010));
		EXPECT_EQ(nullptr, ptr(0xff0082));
	}

	TEST(Peripherals56362, WritesReachTheDevices)
	{
		Dsp56362 d;
		d.write(0xffff8d, 0x000099);	// TCPR0
		d.write(0xffff90, 0x000011);	// HCKR
		d.write(0xffffe9, 0x000222);	// DCO1
		d.write(0xfffff0, 0x000333);	// DOR3
		d.write(0xffffd1, 0x000444);	// XNADR
		d.write(0xffffa2, 0x000555);	// TX2
		d.write(0xffffa8, 0x000666);	// RX0: lands in the file

		EXPECT_EQ(0x99u, d.periph.getTimers().getTimer(0).tcpr);
		EXPECT_EQ(0x11u, d.periph.getSHI().getHCKR());
		EXPECT_EQ(0x222u, d.periph.getDma().getChannel(1).getDCO());
		EXPECT_EQ(0x333u, d.periph.getDma().getDOR(3));
		EXPECT_EQ(0x444u, d.periph.getDAX().getNonAudio());
		EXPECT_EQ(0x4u, d.esai().getWrittenMask());
		EXPECT_EQ(0x666u, d.periph.fileWord(0xffffa8));
		EXPECT_EQ(0u, d.periph.fileWord(0xffffa2));
	}

	TEST(Peripherals56362, IdentificationIgnoresWrites)
	{
		Dsp56362 d;
		EXPECT_EQ(0x362u, d.read(0xfffff5));
		d.write(0xfffff5, 0x123456);
		EXPECT_EQ(0x362u, d.read(0xfffff5));
		EXPECT_EQ(0x123456u, d.periph.fileWord(0xfffff5));
	}

	TEST(Peripherals56362, DspWriteOfTheEsaiStatusReplacesItsBits)
	{
		Dsp56362 d;
		d.write(0xffffb5, 0x1);	// TE0: the first slot sets TDE and friends
		const TWord* p = d.periph.readAsPtr(0xffffb3, Nop);
		ASSERT_NE(nullptr, p);
		EXPECT_NE(0u, *p & 0x8000);
		EXPECT_EQ(*p, d.read(0xffffb3));
		d.write(0xffffb3, 0x000040);
		EXPECT_EQ(0x40u, *p);
		EXPECT_EQ(0x40u, d.esai().readStatusRegister());
	}

	TEST(Peripherals56362, PortCControlMaskAndCallbacks)
	{
		Dsp56362 d;
		auto& port = d.periph.getPortC();
		int config = 0;
		int data = 0;
		port.m_callbackConfigChanged = [&] { ++config; };
		port.m_callbackDspWrite = [&] { ++data; };

		d.write(0xffffbf, 0x5);	// PCRC
		EXPECT_EQ(1, config);
		config = 0;
		d.write(0xffffbe, 0x3);	// PRRC
		EXPECT_EQ(0x6u, port.getControlMask());
		EXPECT_EQ(1, config);
		d.write(0xffffbe, 0x3);
		EXPECT_EQ(1, config);
		EXPECT_EQ(0x5u, d.read(0xffffbf));
		EXPECT_EQ(0x3u, d.read(0xffffbe));

		d.write(0xffffbd, 0xff);
		d.write(0xffffbd, 0xff);
		EXPECT_EQ(1, data);
		// output pin 1 reads what the DSP wrote, input pin 2 the outside level (0), pin 0 is no port pin
		EXPECT_EQ(0x2u, d.read(0xffffbd));
		d.write(0xffffbd, 0xfd);
		EXPECT_EQ(2, data);
		EXPECT_EQ(0x0u, d.read(0xffffbd));
	}

	TEST(Peripherals56362, PlainGpioStoresDirectionAndControlWhenTheyChange)
	{
		Gpio g;
		int config = 0;
		g.m_callbackConfigChanged = [&] { ++config; };
		g.setDirection(0x1);
		g.setDirection(0x1);
		g.setControl(0x3);
		g.setControl(0x3);
		EXPECT_EQ(2, config);
		EXPECT_EQ(0x1u, g.getDirection());
		EXPECT_EQ(0x3u, g.getControl());
		g.dspWrite(0x3);
		EXPECT_EQ(0x1u, g.dspRead());
	}

	TEST(Peripherals56362, ResetLeavesDmaClockTimersPortAndFileAlone)
	{
		Dsp56362 d;
		d.write(0xffffd9, 0x000042);	// DCO5
		d.write(0xfffff3, 0x000043);	// DOR0
		d.write(0xfffffd, 0x00000e);	// PCTL
		d.write(0xffff8e, 0x000044);	// TLR0
		d.write(0xffffbf, 0x000005);	// PCRC
		d.write(0xffff95, 0x000046);	// file
		d.write(0xffffb5, 0x000800);	// ESAI TCR
		d.write(0xffffc2, 0x000018);	// HCR
		d.write(0xffff91, 0x000020);	// HCSR
		d.write(0xffffd0, 0x000007);	// XCTR

		d.periph.reset();

		EXPECT_EQ(0x42u, d.read(0xffffd9));
		EXPECT_EQ(0x43u, d.read(0xfffff3));
		EXPECT_EQ(0x0eu, d.read(0xfffffd));
		EXPECT_EQ(1920u, d.clock().getCyclesPerSample());
		EXPECT_EQ(0x44u, d.read(0xffff8e));
		EXPECT_EQ(0x05u, d.read(0xffffbf));
		EXPECT_EQ(0x46u, d.read(0xffff95));
		EXPECT_EQ(0u, d.read(0xffffb5));
		EXPECT_EQ(0u, d.read(0xffffc2));
		EXPECT_EQ(0x8000u, d.read(0xffff91));
		EXPECT_EQ(0u, d.read(0xffffd0));
	}

	TEST(Peripherals56362, IdleSetIsNeverLeftAloneForMoreThan2048Instructions)
	{
		Dsp56362 d;
		d.setNow(0);
		EXPECT_EQ(2048u, d.periph.exec());

		uint64_t t = 0;
		for(int i = 0; i < 100; ++i)
		{
			const uint32_t r = d.periph.exec();
			EXPECT_LE(r, 2048u);
			t += r ? r : 1;
			d.setNow(t);
		}
	}

	TEST(Peripherals56362, ServiceDistanceIsTheMinimumOverTheDevices)
	{
		Dsp56362 d;
		d.setNow(1000);
		// timers: 2048 - 1000; clock: 2133 - 1000
		EXPECT_EQ(1048u, d.periph.exec());

		d.periph.disableTimers(true);
		EXPECT_EQ(1133u, d.periph.exec());

		d.periph.setExtraServiceCallback([] { return 7u; });
		EXPECT_EQ(7u, d.periph.exec());

		// the host interface asks to be serviced at once while a receive request is due
		d.periph.setExtraServiceCallback({});
		d.write(0xffffc4, 0x40);
		d.write(0xffffc2, 0x01);
		const TWord w = 1;
		d.hdi().writeRX(&w, 1);
		EXPECT_EQ(0u, d.periph.exec());
	}

	TEST(Peripherals56362, ServiceHandsTheClocksToTheDax)
	{
		Dsp56362 d;
		d.write(0xfffffd, 0x00000e);
		EXPECT_EQ(0u, d.periph.getDAX().getFramePeriod());
		d.periph.exec();
		// clock source 0: 180 MHz / 1024 per frame
		EXPECT_EQ(1024u, d.periph.getDAX().getFramePeriod());
	}

	TEST(Peripherals56362, CoreStepsProduceOneFramePerSamplePeriod)
	{
		Dsp56362 d;
		d.regs().pc = 0;	// P memory holds NOPs
		d.write(0xffffb5, 0x1);
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());

		for(int i = 0; i < 3 * 2133; ++i)
			d.dsp->stepInterpreted();
		EXPECT_EQ(3u * 2133u, d.now());
		EXPECT_EQ(3u, d.esai().getAudioOutputs().size());
		d.dsp->stepInterpreted();
		EXPECT_EQ(4u, d.esai().getAudioOutputs().size());
	}

	TEST(Peripherals56362, CoreFindsItsTickFunction)
	{
		Dsp56362 d;
		EXPECT_EQ(IPeripherals::Kind56362, d.periph.getKind());
		const TExecFunc tick = &dspExecPeripherals<Peripherals56362, PeripheralsNop>;
		EXPECT_EQ(tick, findExecPeripheralsFunc(&d.periph, &d.periphY));
		EXPECT_EQ(d.dsp.get(), d.periph.getDSP());
		EXPECT_EQ(nullptr, d.periph.getCompanion());
	}

	TEST(Peripherals56362, TerminateEndsTheFrameQueues)
	{
		Dsp56362 d;
		d.periph.terminate();
		EXPECT_TRUE(d.esai().isTerminated());
		d.write(0xffffb5, 0x1);
		EXPECT_EQ(0u, d.esai().getTxFrameCounter());
		EXPECT_EQ(Audio::kTerminateFill, d.esai().getAudioInputs().size());
	}

	TEST(Peripherals56362, RegisterNamesOfTheWholeMap)
	{
		Dsp56362 d;
		using ST = Disassembler::SymbolType;
		const auto& x = d.dsp->getDisassembler().getSymbols(ST::X);

		std::map<TWord, std::string> expected =
		{
			{0xffff82, "M_TPCR"}, {0xffff83, "M_TPLR"},
			{0xffff90, "M_HCKR"}, {0xffff91, "M_HCSR"}, {0xffff92, "M_HSAR"}, {0xffff93, "M_HTX"}, {0xffff94, "M_HRX"},
			{0xffffa6, "M_TSR"},
			{0xffffb3, "M_SAISR"}, {0xffffb4, "M_SAICR"}, {0xffffb5, "M_TCR"}, {0xffffb6, "M_TCCR"}, {0xffffb7, "M_RCR"},
			{0xffffb8, "M_RCCR"}, {0xffffb9, "M_TSMA"}, {0xffffba, "M_TSMB"}, {0xffffbb, "M_RSMA"}, {0xffffbc, "M_RSMB"},
			{0xffffbd, "M_PDRC"}, {0xffffbe, "M_PRRC"}, {0xffffbf, "M_PCRC"},
			{0xffffc2, "M_HCR"}, {0xffffc3, "M_HSR"}, {0xffffc4, "M_HPCR"}, {0xffffc5, "M_HBAR"}, {0xffffc6, "M_HORX"},
			{0xffffc7, "M_HOTX"}, {0xffffc8, "M_HDDR"}, {0xffffc9, "M_HDR"},
			{0xffffd0, "M_XCTR"}, {0xffffd1, "M_XNADR"}, {0xffffd2, "M_XADRA"}, {0xffffd3, "M_XADRB"}, {0xffffd4, "M_XSTR"},
			{0xffffd5, "M_PDRD"}, {0xffffd6, "M_PRRD"}, {0xffffd7, "M_PCRD"},
			{0xfffff4, "M_DSTR"}, {0xfffff5, "M_IDR"},
			{0xfffff6, "M_AAR3"}, {0xfffff7, "M_AAR2"}, {0xfffff8, "M_AAR1"}, {0xfffff9, "M_AAR0"},
			{0xfffffa, "M_DCR"}, {0xfffffb, "M_BCR"}, {0xfffffc, "M_OGDB"}, {0xfffffd, "M_PCTL"}, {0xfffffe, "M_IPRP"},
			{0xffffff, "M_IPRC"},
		};
		for(TWord t = 0; t < 3; ++t)
		{
			const TWord base = 0xffff84 + (2 - t) * 4;
			const std::string n = std::to_string(t);
			expected[base + 0] = "M_TCR" + n;
			expected[base + 1] = "M_TCPR" + n;
			expected[base + 2] = "M_TLR" + n;
			expected[base + 3] = "M_TCSR" + n;
		}
		for(TWord i = 0; i < 6; ++i)
			expected[0xffffa0 + i] = "M_TX" + std::to_string(i);
		for(TWord i = 0; i < 4; ++i)
			expected[0xffffa8 + i] = "M_RX" + std::to_string(i);
		for(TWord c = 0; c < 6; ++c)
		{
			const TWord base = 0xffffd8 + (5 - c) * 4;
			const std::string n = std::to_string(c);
			expected[base + 0] = "M_DCR" + n;
			expected[base + 1] = "M_DCO" + n;
			expected[base + 2] = "M_DDR" + n;
			expected[base + 3] = "M_DSR" + n;
		}
		for(TWord i = 0; i < 4; ++i)
			expected[0xfffff0 + i] = "M_DOR" + std::to_string(3 - i);

		for(TWord a = 0xffff80; a <= 0xffffff; ++a)
		{
			const auto e = expected.find(a);
			const auto got = x.find(a);
			if(e == expected.end())
				EXPECT_EQ(x.end(), got) << "X:$" << std::hex << a << " has no name";
			else if(got == x.end())
				ADD_FAILURE() << "X:$" << std::hex << a << " misses " << e->second;
			else
				EXPECT_EQ(e->second, got->second) << "X:$" << std::hex << a;
		}
	}

	TEST(Peripherals56362, VectorAndBitNames)
	{
		Dsp56362 d;
		using ST = Disassembler::SymbolType;
		const auto& p = d.dsp->getDisassembler().getSymbols(ST::P);
		const std::pair<TWord, const char*> vectors[] =
		{
			{0x00, "int_reset"}, {0x02, "int_stackerr"}, {0x04, "int_illegal"}, {0x06, "int_debug"}, {0x08, "int_trap"},
			{0x0a, "int_nmi"}, {0x0c, "int_reserved0C"}, {0x0e, "int_reserved0E"}, {0x10, "int_irqA"}, {0x16, "int_irqD"},
			{0x18, "int_dma0"}, {0x22, "int_dma5"}, {0x24, "int_reserved24"}, {0x26, "int_reserved26"},
			{0x4e, "int_reserved4e"}, {0x50, "int_reserved50"}, {0x52, "int_reserved52"}, {0x66, "int_reserved66"},
			{0x30, "int_ESAI_ReceiveData"}, {0x60, "int_hdi08_receiveDataFull"},
			{0x4c, "int_shi_busError"},	// the first of its two names
		};
		for(const auto& [v, n] : vectors)
		{
			ASSERT_NE(p.end(), p.find(v)) << n;
			EXPECT_EQ(n, p.at(v));
		}

		const auto& b = d.dsp->getDisassembler().getBitSymbols(ST::X);
		for(TWord a = 0xfffff6; a <= 0xfffff9; ++a)
		{
			SCOPED_TRACE(testing::Message() << "AAR at X:$" << std::hex << a);
			ASSERT_NE(b.end(), b.find(a));
			const auto& names = b.at(a);
			EXPECT_EQ(27u, names.size());
			EXPECT_EQ("M_BAT", names.at(0x3));
			EXPECT_EQ("M_BAAP", names.at(0x4));
			EXPECT_EQ("M_BPAC", names.at(0x80));
			EXPECT_EQ("M_BNC", names.at(0xf00));
			EXPECT_EQ("M_BNC3", names.at(0x800));
			EXPECT_EQ("M_BAC", names.at(0xfff000));
			EXPECT_EQ("M_BAC0", names.at(0x1000));
			EXPECT_EQ("M_BAC11", names.at(0x800000));
		}
	}

	TEST(Peripherals56362, BusyWaitSkipLandsExactlyOnTheFrameSync)
	{
		Dsp56362 d;
		const TExecFunc tick = d.dsp->getDefaultExecFunc();
		d.write(0xffffb5, 0x1);	// TE0: the first slot goes out at once and sets TDE
		tick(*d.dsp);
		d.write(0xffffa0, 0x123);	// the program fills TX0: TDE clears
		ASSERT_EQ(0u, d.esai().readStatusRegister() & 0x8000);

		// "btst #15,x:M_SAISR / bcc *": each round skips what the clock allows, runs one instruction and
		// lets the tick function service the set when its time has come
		int rounds = 0;
		while(!(d.esai().readStatusRegister() & 0x8000) && rounds < 100)
		{
			const uint32_t skip = d.clock().getRemainingInstructionsForFrameSync();
			d.dsp->m_instructions += skip;
			d.dsp->m_cycles += skip;
			EXPECT_LT(d.now(), uint64_t(2133)) << "never past the frame sync";
			++d.dsp->m_instructions;
			++d.dsp->m_cycles;
			tick(*d.dsp);
			++rounds;
		}

		EXPECT_EQ(2133u, d.now());
		EXPECT_EQ(2133u, d.dsp->getCycleCounter());
		EXPECT_EQ(2, rounds);	// the timers' service at 2048 comes first
		EXPECT_EQ(2u, d.esai().getAudioOutputs().size());
	}
}
