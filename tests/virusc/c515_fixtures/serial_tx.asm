; Sends 0x5A and then 0xA5 at 31,250 bit/s (timer 1 mode 2, TH1 = 0xFE, SMOD).
; P1 = 1 marks the SBUF write, P1 = 2 the first TI seen.
	.area CODE (ABS)
	.org 0
	mov TMOD,#0x20
	mov TH1,#0xFE
	mov TL1,#0xFE
	orl PCON,#0x80
	mov SCON,#0x40
	setb TR1
	mov SBUF,#0x5A
	mov P1,#0x01
wait:	jnb TI,wait
	mov P1,#0x02
	clr TI
	mov SBUF,#0xA5
	sjmp .
