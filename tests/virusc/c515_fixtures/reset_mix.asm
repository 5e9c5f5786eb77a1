; Timers, serial port and A/D converter busy when the program has the board reset the core from inside an
; instruction (a MOVX write to 0xFFFF), over and over: each reset starts the program again.
	.area CODE (ABS)
	.org 0
	ljmp main
	.org 0x0B
	reti
	.org 0x100
main:	mov SP,#0x60
	mov TMOD,#0x21
	mov TH1,#0xFE
	mov TL1,#0xFE
	orl PCON,#0x80
	mov SCON,#0x50
	mov TL0,0x40
	setb TR1
	setb TR0
	mov IEN0,#0x82
	inc 0x40
	mov SBUF,0x40
	mov DAPR,#0
	mov a,0x40
	anl a,#0x3F
	add a,#0x10
	mov r7,a
w:	mov P1,TL0
	djnz r7,w
	mov dptr,#0xFFFF
	movx @dptr,a
	sjmp .
