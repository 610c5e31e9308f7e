# How estimate() in src/sincos.cpp picks j, the number of steps nearest the angle, as Gappa
# reads it. The generator fills in each @NAME@; README.md says what it assumes and proves.
@rnd = float<ieee_64, ne>;

# The step pi/1024 in three parts, within dstep of the exact step.
H = @STEP_HIGH@;
M = @STEP_MIDDLE@;
L = @STEP_LOW@;
step = H + M + L + dstep;
stepsPerRadian = @STEPS_PER_RADIAN@;

a = rnd(A);
t = rnd(a * stepsPerRadian);
y = rnd(t + 0.5);
j = int<zr>(y);
r = a - j * step;

{ a in [0, 6.28] /\ |dstep| <= @DSTEP@
  -> j in [0, 2047] /\ r in ? /\ r in [-@R@, @R@] }

r -> -(t - a * stepsPerRadian) / stepsPerRadian - (y - (t + 0.5)) / stepsPerRadian
  + (y - j) / stepsPerRadian - 0.5 / stepsPerRadian + j * (1 / stepsPerRadian - step);
