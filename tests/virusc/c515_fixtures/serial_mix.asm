; The serial port in modes 1, 2 and 3, with and without SMOD, SM2 and REN, transmitting and receiving
; through its interrupt: the handler copies received bytes and SCON to P1 and P2 and counts transmitted
; bytes in 0x31. Each phase sends two bytes, the second written over the first mid-transmission, then
; listens for a while. Runs for ever.
	.area CODE (ABS)
	.org 0
	ljmp main
	.org 0x23
	ljmp sisr
	.org 0x100
main:	mov SP,#0x60
	mov TMOD,#0x20
	setb TR1
	mov IEN0,#0x90
start:	mov dptr,#phases
ph:	clr a
	movc a,@a+dptr
	jz start
	mov SCON,a
	inc dptr
	clr a
	movc a,@a+dptr
	mov PCON,a
	inc dptr
	clr a
	movc a,@a+dptr
	mov TH1,a
	inc dptr
	mov a,0x31
	mov SBUF,#0x55
w1:	cjne a,0x31,sent1
	sjmp w1
sent1:	mov a,0x31
	mov SBUF,#0xA3
	nop
	mov SBUF,#0x3A
w2:	cjne a,0x31,sent2
	mov P3,TL1
	sjmp w2
sent2:	mov r7,#0
w3:	mov a,SBUF
	djnz r7,w3
	sjmp ph

sisr:	push ACC
	push PSW
	jnb RI,s1
	mov a,SBUF
	mov P1,a
	mov P2,SCON
	clr RI
s1:	jnb TI,s2
	clr TI
	inc 0x31
s2:	pop PSW
	pop ACC
	reti

; SCON, PCON, TH1 per phase; a SCON of 0 starts again
phases:	.db 0x50, 0x80, 0xFE
	.db 0x50, 0x00, 0xFF
	.db 0x70, 0x80, 0xFE
	.db 0xD0, 0x80, 0xFE
	.db 0xF0, 0x80, 0xFE
	.db 0x90, 0x80, 0x00
	.db 0x90, 0x00, 0x00
	.db 0x40, 0x80, 0xFE
	.db 0x50, 0x80, 0xFC
	.db 0
