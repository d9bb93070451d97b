// Combining token probabilities into one score: Robinson's smoothed token probability and
// Fisher's chi-square combining of the token evidence both ways (spam and letter).
#pragma once
#include <QVector>

namespace qf::learning {

// The probability of the chi-square distribution with `dof` (even) degrees of freedom
// exceeding `x2`; 1.0 for x2 <= 0.
double ChiSquareTail(double x2, int dof);

// Robinson's f(w): the spam probability of a token seen `spam` times in `spamTotal` learned
// spam and `ham` times in `hamTotal` learned letters, drawn towards `prior` with weight
// `strength`. An empty class counts as having one message.
double TokenProbability(int spam, int ham, int spamTotal, int hamTotal, double strength = 0.45,
                        double prior = 0.5);

// The combined score in [0, 1] of the token probabilities: (1 + S − H) / 2, where S and H are
// the chi-square evidence for spam and for a letter. 0.5 for no tokens.
double CombineChi(const QVector<double> &probabilities);

} // namespace qf::learning
