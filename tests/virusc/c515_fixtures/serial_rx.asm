; Receives at 31,250 bit/s. P1 = 0 when ready, then the first byte, the buffer again after
; about 1,000 cycles with RI left set, and the next byte after RI is cleared.
	.area CODE (ABS)
	.org 0
	mov TMOD,#0x20
	mov TH1,#0xFE
	mov TL1,#0xFE
	orl PCON,#0x80
	mov SCON,#0x50
	setb TR1
	mov P1,#0x00
w1:	jnb RI,w1
	mov P1,SBUF
	mov r7,#0
d1:	djnz r7,d1
d2:	djnz r7,d2
	mov P1,SBUF
	clr RI
w2:	jnb RI,w2
	mov P1,SBUF
	sjmp .
