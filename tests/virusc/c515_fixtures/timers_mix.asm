; Timers 0, 1 and 2 read and rewritten while they count, through every mode of timer 0, the split timer 0,
; counter selection without pulses, timer 2 with and without reload and prescaler, and three interrupt
; handlers at two levels (timer 0 at level 1, INT0 and timer 2 at level 0). Runs for ever.
	.area CODE (ABS)
	.org 0
	ljmp main
	.org 0x03
	ljmp int0isr
	.org 0x0B
	ljmp t0isr
	.org 0x2B
	ljmp t2isr
	.org 0x100
main:	mov SP,#0x60
	mov TMOD,#0x21
	mov TH1,#0xF0
	mov TL1,#0xF0
	mov TH0,#0xFF
	mov TL0,#0x00
	mov CRCH,#0xFF
	mov CRCL,#0x80
	mov T2CON,#0x11
	mov IP0,#0x02
	mov IEN0,#0xA3
	setb TR1
	setb TR0
	mov r6,#0
loop:	mov dptr,#0x1000
	mov a,TL0
	movx @dptr,a
	inc dptr
	mov a,TH0
	movx @dptr,a
	inc dptr
	mov a,TL1
	movx @dptr,a
	inc dptr
	mov a,TH1
	movx @dptr,a
	inc dptr
	mov a,TL2
	movx @dptr,a
	inc dptr
	mov a,TH2
	movx @dptr,a
	mov a,TCON
	mov P1,a
	inc r6
	mov a,r6
	anl a,#0x07
	cjne a,#1,n1
	mov TMOD,#0x20
	sjmp cont
n1:	cjne a,#2,n2
	mov TMOD,#0x22
	mov TH0,#0xC0
	sjmp cont
n2:	cjne a,#3,n3
	mov TMOD,#0x23
	sjmp cont
n3:	cjne a,#4,n4
	mov TMOD,#0x25
	orl T2CON,#0x80
	sjmp cont
n4:	cjne a,#5,n5
	mov TMOD,#0x11
	anl T2CON,#0x7F
	mov TL1,#0x00
	mov TH1,#0xFF
	clr TF1
	sjmp cont
n5:	cjne a,#6,n6
	mov TMOD,#0x00
	mov T2CON,#0x01
	mov TL0,#0xE7
	sjmp cont
n6:	cjne a,#7,n7
	mov TMOD,#0x61
	clr TR0
	sjmp cont
n7:	mov TMOD,#0x21
	mov T2CON,#0x11
	setb TR0
cont:	mov a,r6
	anl a,#0x1F
	add a,#0x08
	mov r7,a
busy:	jbc TF1,tf1
	sjmp nexttf
tf1:	inc 0x30
nexttf:	mov a,TL0
	djnz r7,busy
	ljmp loop

int0isr:
	push ACC
	mov a,TH0
	mov P3,a
	pop ACC
	reti

t0isr:	push ACC
	mov a,TL0
	mov P1,a
	mov TL0,#0xF0
	mov TH0,#0xFF
	pop ACC
	reti

t2isr:	push ACC
	mov a,TH2
	mov P2,a
	mov a,TL2
	mov P2,a
	anl IRCON,#0xBF
	pop ACC
	reti
