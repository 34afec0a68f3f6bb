-- Runs when "BOX_TURNED" is delivered: counts its runs and notes how many turns
-- the box had made by then.
heard = (heard or 0) + 1
heardAfterTurn = turns
