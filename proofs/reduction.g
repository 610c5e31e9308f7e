# The reduction of estimate() in src/sincos.cpp, angle = j steps + r, as Gappa reads it.
# The generator fills in each @NAME@; README.md says what each script assumes and proves.
@rnd = float<ieee_64, ne>;

# The step pi/1024 in three parts, within dstep of the exact step.
H = @STEP_HIGH@;
M = @STEP_MIDDLE@;
L = @STEP_LOW@;
step = H + M + L + dstep;

a = rnd(A);
j = int<zr>(J);
r = a - j * step;

jh = rnd(j * H);
x = rnd(a - jh);
jm = rnd(j * M);
rh = rnd(x - jm);
r0lo = x - jm - rh;
jl = rnd(j * L);
rl = rnd(r0lo - jl);

{ j in [1, 2047] /\ a in [0, 6.28] /\ @RANGE@ /\ |dstep| <= @DSTEP@
  -> jh - j * H in [0, 0] /\ x - (a - jh) in [0, 0] /\ jm - j * M in [0, 0]
  /\ @FIX(rh, -100) /\ rl in ? /\ rh + rl - r in ? /\ |rl| <= @LAMBDA@ /\ |rh + rl - r| <= @RHO@ }

a -> r + j * step;
a - jh -> r + j * (M + L + dstep) - (jh - j * H);
r0lo -> -(rh - (x - jm));
rh + rl - r -> (rl - (r0lo - jl)) - (jl - j * L) + j * dstep + (x - (a - jh)) - (jh - j * H)
  - (jm - j * M);
