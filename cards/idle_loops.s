; Loops that wait, and loops that look as if they wait but do not, for the
; execution loop's idle skip. The word table at $E003 holds the entry of
; each form in the order below; every entry sets up the stack, the timer
; (an interrupt every few lines) and interrupts, then runs its loop. At reset
; the card runs form 2, which leaves its loop after 40 interrupts and then
; branches to itself.
;
; Zero page: flag ($00, never set), count ($01, one more per interrupt),
; ptr ($02, points at flag).

.include "hardware.inc"

.zeropage
flag:   .res 1
count:  .res 1
ptr:    .res 2

.bss
scratch: .res 16

.code
reset:
        jmp start
forms:
        ; idle: each pass leaves every register and all of RAM as it was
        .word self_branch, read_ram, count_up, zero_page_bit, jump_back, indirect_read
        .word uses_stack, stores_same, waits_for_change
        ; not idle: a new value stored, an I/O read, a register, ST0, a count down
        .word stores_new, reads_io, changes_x, writes_st0, counts_down

start:
        ldx #$FF
        txs
        jsr setup
        bra count_up

self_branch:
        jsr setup
@wait:  bra @wait

read_ram:
        jsr setup
@wait:  lda flag
        beq @wait
        bra self_branch

count_up:
        jsr setup
@wait:  lda count
        cmp #40
        bcc @wait
        ; Work after the wait, so that its end shows in what follows.
        ldx #7
@spin:  dex
        bne @spin
        inc scratch
@done:  bra @done

zero_page_bit:
        jsr setup
@wait:  bbr7 count, @wait
@done:  bra @done

jump_back:
        jsr setup
@wait:  lda flag
        bne @done
        jmp @wait
@done:  bra @done

indirect_read:
        jsr setup
        ldy #0
@wait:  lda (ptr),y
        beq @wait
@done:  bra @done

; Stores what is already there: RAM stays as it was.
stores_same:
        jsr setup
@loop:  sta scratch
        lda flag
        beq @loop
@done:  bra @done

; Waits for the count to move on from the value it read; an interrupt may
; return between the compare and the branch, with the whole status byte in
; the flags.
waits_for_change:
        jsr setup
@next:  lda count
@wait:  cmp count
        beq @wait
        bra @next

stores_new:
        jsr setup
@loop:  inc scratch
        lda flag
        beq @loop
@done:  bra @done

reads_io:
        jsr setup
@loop:  lda TIMER_RELOAD        ; the timer's count, which moves
        cmp #1
        bne @loop
        inc scratch
        bra @loop

changes_x:
        jsr setup
@loop:  inx
        lda flag
        beq @loop
@done:  bra @done

; Pushes and pulls the same byte at the same place.
uses_stack:
        jsr setup
@loop:  pha
        pla
        bra @loop

writes_st0:
        jsr setup
@loop:  st0 #VDC_CR
        bra @loop

counts_down:
        jsr setup
@loop:  dex
        bne @loop
        inc scratch
        bra @loop

; Every entry: stack at the top, I/O and RAM mapped, zero page cleared, the
; timer running with reload 2, every interrupt let through.
setup:
        sei
        csh
        cld
        lda #BANK_IO
        tam #$01
        lda #BANK_WRAM
        tam #$02
        stz flag
        stz count
        lda #<(flag + $2000)    ; zero page is seen at $2000
        sta ptr
        lda #>(flag + $2000)
        sta ptr+1
        lda #2
        sta TIMER_RELOAD
        lda #1
        sta TIMER_CONTROL
        stz IRQ_MASK
        cli
        rts

timer_entry:
        sta IRQ_STATUS          ; acknowledge the timer
        inc count
        rti

vdc_entry:
        pha
        lda VDC_AR              ; read the status: acknowledge
        inc count
        pla
        rti

other_entry:
        rti

.segment "VECTORS"
        .word other_entry       ; $FFF6 IRQ2 / BRK
        .word vdc_entry         ; $FFF8 IRQ1
        .word timer_entry       ; $FFFA timer
        .word other_entry       ; $FFFC NMI
        .word reset             ; $FFFE reset
